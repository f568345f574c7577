// The system's error texts on Windows: its own messages, in English where that is installed,
// without the full stop and line end they come with.
#include <optional>
#include <string>

#include <windows.h>

#include "system/error_text.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {
namespace {

std::optional<std::wstring> messageText(DWORD error, DWORD language) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, error, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return std::nullopt;
    }
    std::wstring message(text, length);
    ::LocalFree(text);
    return message;
}

} // namespace

std::string systemErrorText(int number) {
    const auto error = static_cast<DWORD>(number);
    std::optional<std::wstring> text =
        messageText(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!text) {
        text = messageText(error, 0); // the user's language when English is not installed
    }
    if (!text) {
        return "error " + std::to_string(number);
    }
    while (!text->empty() &&
           (text->back() == L'\r' || text->back() == L'\n' || text->back() == L' ')) {
        text->pop_back();
    }
    if (!text->empty() && text->back() == L'.') {
        text->pop_back();
    }
    return utf8FromWide(*text);
}

} // namespace vrellix

// Environment variables on Windows, in UTF-8 from the wide API.
#include <vector>

#include <windows.h>

#include "system/environment.hpp"
#include "text/wide_text_windows.hpp"

namespace vrellix {

std::optional<std::string> environmentVariable(const char* name) {
    const std::wstring wideName = wideFromUtf8(name);
    std::vector<wchar_t> value(256);
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            return utf8FromWide(std::wstring_view(value.data(), length));
        }
        value.resize(length); // the size it needs, its terminating zero included
    }
}

} // namespace vrellix

// In-memory replays on Windows: a temporary file, kept in memory where the system can and
// deleted when closed.
#include <atomic>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "support/memory_replay.hpp"

namespace vrellix::testing {

InputFile memoryFile(const std::vector<std::uint8_t>& bytes) {
    // Numbers the files within this process; with the process id in the name, two test programs
    // running at once do not collide.
    static std::atomic<unsigned> serial{0};
    std::wstring directory(MAX_PATH + 1, L'\0');
    // The call returns the length without the closing zero, so resizing drops the unused rest and
    // the file name follows the directory directly.
    directory.resize(::GetTempPathW(static_cast<DWORD>(directory.size()), directory.data()));
    const std::wstring path = directory + L"vrellix-replay-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++) + L".rpl";
    // CREATE_NEW fails on an existing name instead of overwriting it, and the delete-on-close flag
    // leaves the removal to closeMemoryFile's CloseHandle.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    if (handle == INVALID_HANDLE_VALUE ||
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
            0 ||
        written != bytes.size() || ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0) {
        throw std::runtime_error("cannot make an in-memory replay");
    }
    return InputFile{.native = reinterpret_cast<std::intptr_t>(handle)};
}

void closeMemoryFile(InputFile file) {
    ::CloseHandle(reinterpret_cast<HANDLE>(file.native));
}

} // namespace vrellix::testing

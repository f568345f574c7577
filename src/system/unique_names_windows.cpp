// Letters for names the program creates new, on Windows.
#include "system/unique_names_windows.hpp"

#include <cstdint>
#include <string_view>

#include <windows.h>

namespace vrellix {
namespace {

constexpr std::wstring_view LETTERS = L"abcdefghijklmnopqrstuvwxyz234567";

} // namespace

std::wstring uniqueLetters() {
    // The process id keeps two runs apart, the counter two calls of one run.
    static std::uint64_t counter = 0;
    std::uint64_t mixed = ::GetTickCount64() ^ (std::uint64_t{::GetCurrentProcessId()} << 32U) ^
                          (++counter * 0x9E3779B97F4A7C15ULL);
    // splitmix64's finaliser, so that neighbouring inputs give unrelated letters
    mixed = (mixed ^ (mixed >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27U)) * 0x94D049BB133111EBULL;
    mixed ^= mixed >> 31U;
    std::wstring letters;
    for (int i = 0; i < 6; ++i) {
        letters += LETTERS.at(mixed % LETTERS.size());
        mixed /= LETTERS.size();
    }
    return letters;
}

} // namespace vrellix

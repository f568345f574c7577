// The tool's own error numbers of reading replays inside archives, with their fixed texts, the
// same on every system. Beside the numbers of the replay and the devices (100-162).
#pragma once

#include <array>
#include <string_view>

namespace vrellix::archive {

inline constexpr int ERROR_LARGER_THAN_ANY_REPLAY = 163;
inline constexpr int ERROR_ENCRYPTED_MEMBER = 164;
inline constexpr int ERROR_ARCHIVE_CUT_OFF = 165;
inline constexpr int ERROR_ARCHIVES_NOT_READ = 167;
inline constexpr int ERROR_MEMBER_UNREADABLE = 168;

struct ArchiveError {
    int number;
    std::string_view text;
};

inline constexpr std::array<ArchiveError, 5> ARCHIVE_ERRORS = {{
    {.number = ERROR_LARGER_THAN_ANY_REPLAY, .text = "Larger than any replay"},
    {.number = ERROR_ENCRYPTED_MEMBER, .text = "Encrypted member"},
    {.number = ERROR_ARCHIVE_CUT_OFF, .text = "The archive cannot be read on"},
    {.number = ERROR_ARCHIVES_NOT_READ, .text = "This build cannot read archives"},
    {.number = ERROR_MEMBER_UNREADABLE, .text = "The member cannot be read"},
}};

// The text of one of the numbers above, or an empty text for any other number.
constexpr std::string_view archiveErrorText(int number) {
    for (const ArchiveError& error : ARCHIVE_ERRORS) {
        if (error.number == number) {
            return error.text;
        }
    }
    return {};
}

} // namespace vrellix::archive

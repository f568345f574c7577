// Writes a file whole or not at all: the bytes go to a new temporary file beside the target
// (".NAME.XXXXXX.tmp"), which is moved into place only once it is written and closed. After any
// failure nothing new is left behind and an existing file is unchanged. Errors are returned,
// not acted on, so that a run can end on them and a listing can go on. One implementation per
// platform.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "system/failure.hpp"
#include "system/files.hpp"

namespace vrellix {

enum class WholeFileResult {
    Written,
    NameTaken,   // the name exists (a link to nowhere too) and replacing was not asked for
    IsProtected, // the name leads to the protected file; nothing was changed
    Failed,
};

struct WholeFileOutcome {
    WholeFileResult result = WholeFileResult::Failed;
    Failure failure; // when Failed
};

// Without replaceExisting the name must be new, and the move never replaces a name that
// appeared meanwhile. With it, an existing regular file that may be written is replaced in one
// step and keeps its permissions; a link is followed, so its target is replaced and the link
// stays; a name that is no regular file (a device, a FIFO) is written in place. A directory
// fails either way. Nothing that leads to protectedFile is ever written or replaced.
WholeFileOutcome writeWholeFile(std::string_view name, std::span<const std::uint8_t> bytes,
                                bool replaceExisting, std::optional<InputFile> protectedFile);

} // namespace vrellix

// Writes a file whole or not at all: the bytes go to a new temporary file beside the target
// (".NAME.XXXXXX.tmp"), which is moved into place only once it is written and closed. After any
// failure nothing new is left behind and an existing file is unchanged. Errors are returned,
// not acted on, so that a run can end on them and a listing can go on. The bytes come at once
// (writeWholeFile) or in pieces as they are made (WholeFileWriter), under the same rules. One
// implementation per platform.
#pragma once

#include <cstdint>
#include <memory>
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
// step and keeps its permissions, and so is one that another process creates before the move;
// a link is followed, so its target is replaced and the link stays, unless the link lies in a
// sticky, world-writable directory and belongs to neither the user nor the directory's owner
// (then it fails with the permission error, as the kernel would fail it); a name that is no
// regular file (a device, a FIFO) is written in place, unless it lies in such a directory and
// belongs to neither (the permission error again), without waiting on its reader past an
// interrupt. A directory fails either way. Nothing that leads to protectedFile is ever written
// or replaced. An interrupt that comes before the new file is moved into place fails the write
// (interrupted), the old file left as it was; one that comes later leaves the new file whole,
// and the caller sees it by interruptRequested.
WholeFileOutcome writeWholeFile(std::string_view name, std::span<const std::uint8_t> bytes,
                                bool replaceExisting, std::optional<InputFile> protectedFile);

// A file of writeWholeFile's written in pieces, so that no one needs to hold it whole: open()
// looks at the name and makes the temporary file (or opens the file that is written in place),
// write() adds each piece as it is made, finish() puts the file in place; what writeWholeFile
// does with its bytes, in the same calls. Until finish() has moved it, nothing new is seen
// under the name. A writer that fails, or that is dropped or abandoned unfinished, removes its
// temporary file. A file written in place (a FIFO, a device) gets each piece as it comes.
class WholeFileWriter {
public:
    WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;
    ~WholeFileWriter(); // abandons a file not finished

    // Written: open and ready for pieces. Otherwise what writeWholeFile would have returned for
    // the name, and nothing was made. Once for each writer.
    WholeFileOutcome open(std::string_view name, bool replaceExisting,
                          std::optional<InputFile> protectedFile);
    // After a failure the temporary file is gone, and each later piece and finish() fail the
    // same way.
    std::optional<Failure> write(std::span<const std::uint8_t> bytes);
    // The file in place, or why not (then it is left as it was); the writer is done.
    WholeFileOutcome finish();
    // Removes the temporary file of a writer not finished and closes what it holds; asks for
    // no memory, so that a run that ran out of it can still leave nothing behind.
    void abandon() noexcept;

    struct Parts; // the platform's

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace vrellix

// An archive reader over bytes in memory, for the archive tests and the fuzzing target: seekable
// or not (a pipe), and failing at a chosen byte as a file on a bad disk would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/archive_members.hpp"

namespace vrellix::testing {

class MemoryArchiveSource final : public archive::ArchiveSource {
public:
    explicit MemoryArchiveSource(std::span<const std::uint8_t> bytes, bool seekable = true,
                                 std::size_t at = 0)
        : bytes_(bytes), seekable_(seekable), at_(std::min(at, bytes.size())) {}

    // A read that reaches this offset fails with error (161, an input/output error).
    void failAt(std::size_t offset, archive::SourceError error) {
        failAt_ = offset;
        failure_ = error;
    }

    archive::SourceRead read(std::span<std::uint8_t> buffer) override {
        std::size_t size = std::min(buffer.size(), bytes_.size() - at_);
        if (failAt_ && at_ + size > *failAt_) {
            if (at_ >= *failAt_) {
                return archive::SourceRead{.size = 0, .error = failure_};
            }
            size = *failAt_ - at_;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), size, buffer.begin());
        at_ += size;
        bytesRead_ += size;
        return archive::SourceRead{.size = size, .error = std::nullopt};
    }

    bool canSeek() const override { return seekable_; }

    archive::SourceSeek seek(std::int64_t offset, archive::SeekFrom from) override {
        ++seeks_;
        const std::int64_t base = from == archive::SeekFrom::Start ? 0
                                  : from == archive::SeekFrom::Current
                                      ? static_cast<std::int64_t>(at_)
                                      : static_cast<std::int64_t>(bytes_.size());
        const std::int64_t target = base + offset;
        if (!seekable_ || target < 0) {
            return archive::SourceSeek{.position = at_,
                                       .error = archive::SourceError{.number = 22}};
        }
        // As lseek, a position past the end is allowed; reads there find the end.
        at_ = static_cast<std::size_t>(target);
        at_ = std::min(at_, bytes_.size());
        return archive::SourceSeek{.position = static_cast<std::uint64_t>(target),
                                   .error = std::nullopt};
    }

    std::size_t bytesRead() const { return bytesRead_; }
    std::size_t seeks() const { return seeks_; }

private:
    std::span<const std::uint8_t> bytes_;
    bool seekable_;
    std::size_t at_;
    std::optional<std::size_t> failAt_;
    archive::SourceError failure_;
    std::size_t bytesRead_ = 0;
    std::size_t seeks_ = 0;
};

} // namespace vrellix::testing

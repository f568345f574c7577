// The paths of a listing in the order of its output: the operands, each directory walked as it
// is read (for replays and archives by their names), then the paths of --files-from. A directory's
// entries are sorted with "/" after the names of directories, which is the byte order of whole
// paths, so the walk hands out paths at once in the order a sort of the whole tree would give,
// holding only the directories on its way; the directories it comes to next are listed meanwhile on
// threads of its own. Reads directories and the list of paths; never opens a replay.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/ordered_batch.hpp"
#include "system/failure.hpp"
#include "system/files.hpp"

namespace vrellix::batch {

// True for a name ending in .rpl in any letter case.
bool isReplayName(std::string_view name);

class PathSource final : public JobSource {
public:
    // separator ends each path of list ('\n', or '\0' for --null). With listAhead, threads of
    // its own list the directories the walk comes to next; without, it lists each in turn.
    // Without hidden, the walk passes by names that begin with "." (never an operand's or a
    // listed path's). The operand "-" is standard input.
    PathSource(std::vector<std::string> operands, std::optional<InputFile> list, char separator,
               bool listAhead, bool hidden);
    PathSource(const PathSource&) = delete;
    PathSource& operator=(const PathSource&) = delete;
    ~PathSource() override;

    std::optional<Job> next() override;
    // The walk and the operands never wait; the list waits unless a whole path is read already.
    bool nextIsAtHand() override;

    // Why the list could not be read to its end, if it could not.
    std::optional<Failure> listError() const { return listError_; }
    // The regular files of the directories walked that were passed by, named neither as a
    // replay nor as an archive (hidden names not counted unless hidden). Read once the walk is
    // over, as listError is.
    std::uint64_t otherFilesPassedBy() const { return otherFilesPassedBy_; }

private:
    struct Directory;
    struct Listing;
    class Listers;

    std::optional<Job> nextWalkedOrOperand();
    std::optional<Job> nextWalked();
    std::optional<Job> startWalk(std::string directory);
    void enter(std::unique_ptr<Directory> directory);
    void askAhead();
    std::optional<Job> nextListed();

    std::vector<std::string> operands_;
    std::size_t operandAt_ = 0;
    std::size_t walkedFrom_ = 0;                   // of the walk under way: see Job::walkedFrom
    std::vector<std::unique_ptr<Directory>> walk_; // the directories being walked, innermost last
    std::optional<Job> peeked_;                    // taken from the walk by nextIsAtHand
    std::optional<InputFile> list_;
    char separator_;
    std::vector<std::uint8_t> chunk_; // what one read of the list takes
    std::string pending_;             // read from the list, not yet handed out
    std::size_t pendingAt_ = 0;
    std::optional<Failure> listError_;
    std::uint64_t otherFilesPassedBy_ = 0; // in the directories the walk has entered
    bool listAhead_;
    bool hidden_;
    std::unique_ptr<Listers> listers_; // started by the first directory asked for ahead
    std::size_t listingsAhead_ = 0;    // asked for and not yet collected
};

} // namespace vrellix::batch

// The seed corpora of the fuzzing targets as their generators write them: cases of the in-memory
// machine (fuzz_case.hpp), each in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_case.hpp"
#include "support/file_bytes.hpp"

namespace vrellix::memory {

// A command line and the machine's flags, for a seed corpus.
struct FuzzSetting {
    std::vector<std::string> words;
    std::uint8_t flags;
};

// A seed corpus as a corpus generator writes it: each case in a file folder/PREFIX-N of its own,
// N counted from 0.
class SeedCorpus {
public:
    SeedCorpus(std::string folder, std::string prefix)
        : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

    // False, once the reason is said on standard error, when the case could not be written.
    bool add(const FuzzCase& input) { return addBytes(input.encode()); }

    // An input as its bytes stand, such as one the fuzzer found.
    bool addBytes(const std::vector<std::uint8_t>& bytes) {
        return testing::writeFileBytes(folder_ + "/" + prefix_ + "-" + std::to_string(written_++),
                                       bytes);
    }

    // Each replay under each setting.
    bool addEach(const std::vector<std::vector<std::uint8_t>>& replays,
                 const std::vector<FuzzSetting>& settings) {
        for (const std::vector<std::uint8_t>& replay : replays) {
            for (const FuzzSetting& setting : settings) {
                FuzzCase input;
                input.flags = setting.flags;
                input.words = setting.words;
                input.replay = replay;
                if (!add(input)) {
                    return false;
                }
            }
        }
        return true;
    }

    int written() const { return written_; }

private:
    std::string folder_;
    std::string prefix_;
    int written_ = 0;
};

} // namespace vrellix::memory

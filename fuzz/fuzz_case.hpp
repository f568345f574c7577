// One fuzzing input: the machine a run meets (terminal or not, a file in the way, a fault at
// some call, how many bytes one read or write moves), the command-line words and the replay.
// The corpus generator writes inputs in this form and the fuzzing target reads them.
//
// Layout: byte 0 flags, 1 the call to fail, 2 its occurrence, 3 the errno (bit 7: a keyboard
// interrupt comes with it), 4 the chunk size, 5 the length L of the words, then L bytes of
// words each ended by a zero byte, then the replay's bytes (the file race.rpl).
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/memory_system.hpp"

namespace vrellix::memory {

inline constexpr std::string_view FUZZ_REPLAY_NAME = "race.rpl";

inline constexpr std::array<int, 12> FUZZ_ERRNOS = {
    ENOENT, EACCES, EIO, ENOSPC, EROFS, EINTR, EBADF, EPIPE, EISDIR, ENOMEDIUM, EMFILE, EDQUOT,
};

struct FuzzCase {
    enum Flag : std::uint8_t {
        NO_TERMINAL = 1,     // no controlling terminal: the console is standard error
        LAST_WORD_TAKEN = 2, // the last word names an existing file (a directory with the next)
        TAKEN_BY_DIRECTORY = 4,
        SUBDIRECTORY = 8,           // a directory "sub" exists
        STANDARD_ERROR_BROKEN = 16, // with NO_TERMINAL: standard error's reader is gone
        NO_COLOUR = 32,             // NO_COLOR is set
    };
    std::uint8_t flags = 0;
    Call faultCall = Call::None;
    std::uint8_t faultOccurrence = 1;
    std::uint8_t faultErrno = 0; // index into FUZZ_ERRNOS, bit 7 for the interrupt
    std::uint8_t chunk = 0;
    std::vector<std::string> words;
    std::vector<std::uint8_t> replay;

    std::vector<std::uint8_t> encode() const {
        std::vector<std::uint8_t> bytes = {
            flags, static_cast<std::uint8_t>(faultCall), faultOccurrence, faultErrno, chunk, 0};
        for (const std::string& word : words) {
            bytes.insert(bytes.end(), word.begin(), word.end());
            bytes.push_back(0);
        }
        bytes[5] = static_cast<std::uint8_t>(bytes.size() - 6);
        bytes.insert(bytes.end(), replay.begin(), replay.end());
        return bytes;
    }

    static FuzzCase decode(std::span<const std::uint8_t> bytes) {
        FuzzCase input;
        if (bytes.size() < 6) {
            return input;
        }
        input.flags = bytes[0];
        input.faultCall = static_cast<Call>(bytes[1] % (static_cast<int>(Call::None) + 1));
        input.faultOccurrence = bytes[2];
        input.faultErrno = bytes[3];
        input.chunk = bytes[4];
        const std::size_t wordsEnd = std::min(bytes.size(), std::size_t{6} + bytes[5]);
        std::string word;
        for (std::size_t i = 6; i < wordsEnd; ++i) {
            if (bytes[i] == 0) {
                input.words.push_back(word);
                word.clear();
            } else {
                word += static_cast<char>(bytes[i]);
            }
        }
        if (!word.empty()) {
            input.words.push_back(word);
        }
        input.replay.assign(bytes.begin() + static_cast<std::ptrdiff_t>(wordsEnd), bytes.end());
        return input;
    }

    World world() const {
        World machine;
        machine.entries[std::string(FUZZ_REPLAY_NAME)] =
            Node{.kind = NodeKind::File, .bytes = replay};
        machine.terminal = (flags & NO_TERMINAL) == 0;
        if (!machine.terminal && (flags & STANDARD_ERROR_BROKEN) != 0) {
            machine.standardError = StandardError::ReaderGone;
        }
        if ((flags & SUBDIRECTORY) != 0) {
            machine.entries["sub"] = Node{.kind = NodeKind::Directory, .bytes = {}};
        }
        if ((flags & LAST_WORD_TAKEN) != 0 && words.size() > 1 && !words.back().empty()) {
            const bool directory = (flags & TAKEN_BY_DIRECTORY) != 0;
            machine.entries.try_emplace(
                normalisedPath(words.back()),
                Node{.kind = directory ? NodeKind::Directory : NodeKind::File,
                     .bytes = {'o', 'l', 'd'}});
        }
        if ((flags & NO_COLOUR) != 0) {
            machine.environment["NO_COLOR"] = "1";
        }
        machine.chunk = chunk;
        machine.fault = {.call = faultCall,
                         .occurrence = faultOccurrence,
                         .errorNumber = FUZZ_ERRNOS.at((faultErrno & 0x7FU) % FUZZ_ERRNOS.size()),
                         .interrupt = (faultErrno & 0x80U) != 0,
                         .path = {}};
        return machine;
    }
};

} // namespace vrellix::memory

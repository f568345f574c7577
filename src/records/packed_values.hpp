// The one packed form of values that a record's parts take in memory between the worker that
// made them and the outputs made once every record is in (a record as the batch carries it, its
// cells, its facts for the boards): a byte as itself, a whole number in as few bytes as it needs
// (seven bits a byte, the least significant first, the high bit set on every byte but the last),
// a text as its length so written and its bytes. Read back with every length checked against
// what is left: bytes that are not what was written give false, never a read past their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vrellix::records {

inline void appendPackedByte(std::string& out, std::uint8_t value) {
    out += static_cast<char>(value);
}

inline void appendPackedNumber(std::string& out, std::uint64_t value) {
    constexpr std::uint64_t LOW_BITS = 0x7FU;
    constexpr std::uint8_t MORE = 0x80U;
    while (value > LOW_BITS) {
        out += static_cast<char>(static_cast<std::uint8_t>(value & LOW_BITS) | MORE);
        value >>= 7U;
    }
    out += static_cast<char>(value);
}

inline void appendPackedText(std::string& out, std::string_view text) {
    appendPackedNumber(out, text.size());
    out += text;
}

// Reads from the front of its bytes; each read that fails leaves them as they were.
class PackedReader {
public:
    explicit PackedReader(std::string_view bytes) : bytes_(bytes) {}

    bool byte(std::uint8_t& value) {
        if (bytes_.empty()) {
            return false;
        }
        value = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return true;
    }

    // False too for a number past what T holds.
    template <typename T>
    bool number(T& value) {
        std::uint64_t read = 0;
        std::size_t used = 0;
        for (unsigned shift = 0;; shift += 7U) {
            if (used == bytes_.size() || shift > 63U) {
                return false;
            }
            const auto piece = static_cast<std::uint8_t>(bytes_[used++]);
            const std::uint64_t bits = piece & 0x7FU;
            if (shift == 63U && bits > 1U) {
                return false;
            }
            read |= bits << shift;
            if ((piece & 0x80U) == 0) {
                break;
            }
        }
        if (read > std::numeric_limits<T>::max()) {
            return false;
        }
        value = static_cast<T>(read);
        bytes_.remove_prefix(used);
        return true;
    }

    bool text(std::string_view& value) {
        const std::string_view before = bytes_;
        std::size_t size = 0;
        if (!number(size) || bytes_.size() < size) {
            bytes_ = before;
            return false;
        }
        value = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }

    std::string_view rest() const { return bytes_; }

private:
    std::string_view bytes_;
};

} // namespace vrellix::records

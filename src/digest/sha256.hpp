// SHA-256 of a stream of bytes, fed in pieces of any size, from the platform's own well-kept
// implementation (OpenSSL's libcrypto, or Windows' CNG). Each object is independent, so workers
// may hash at the same time; a failure of the platform's hash is returned, never ends the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vrellix {

inline constexpr std::size_t SHA256_SIZE = 32;
using Sha256Digest = std::array<std::uint8_t, SHA256_SIZE>;

struct Sha256Result {
    Sha256Digest digest{};
    int error = 0; // 0, or the system error number of why the platform gave no hash

    bool ok() const { return error == 0; }
};

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // A failure is kept and returned by finish(), so a caller can feed a whole file unchecked.
    void update(std::span<const std::uint8_t> bytes);

    // The digest of everything fed so far; the object takes no more bytes after it.
    Sha256Result finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal, two digits a byte, as sha256sum writes a digest.
std::string lowerHex(std::span<const std::uint8_t> bytes);

} // namespace vrellix

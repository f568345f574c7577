// SHA-256 from OpenSSL's libcrypto through its low-level SHA256_Init/Update/Final. The tool is a
// static PIE, and the EVP interface would link OpenSSL's whole provider machinery into it (some
// 4 MB and tens of thousands of relocations processed at every start-up, however short the run);
// the low-level calls bring in only the hash itself, its assembly and the CPU-feature probe.
// OpenSSL 3 marks them deprecated but keeps them; the one-shot SHA256() goes through EVP.
#define OPENSSL_SUPPRESS_DEPRECATED // for the low-level calls above, in this file only

#include <cerrno>

#include <openssl/sha.h>

#include "digest/sha256.hpp"

namespace vrellix {

struct Sha256::State {
    SHA256_CTX context{};
    int error = 0;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // The low-level calls cannot fail today; a 0 from them would mean a changed library.
    if (SHA256_Init(&state_->context) != 1) {
        state_->error = ENOTSUP;
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (state_->error == 0 && !bytes.empty() &&
        SHA256_Update(&state_->context, bytes.data(), bytes.size()) != 1) {
        state_->error = ENOTSUP;
    }
}

Sha256Result Sha256::finish() {
    Sha256Result result;
    result.error = state_->error;
    if (result.error == 0 && SHA256_Final(result.digest.data(), &state_->context) != 1) {
        result.error = ENOTSUP;
    }
    if (result.error != 0) {
        result.digest = {};
    }
    state_->error = EINVAL; // nothing more may be fed
    return result;
}

} // namespace vrellix

// SHA-256 from Windows' own CNG (bcrypt.dll). The DLL is loaded on first use only, from the
// system directory only: the single-replay run never pays for it, the .exe keeps importing
// nothing but KERNEL32 and msvcrt, and a bcrypt.dll planted beside a replay is never loaded.
#include <algorithm>
#include <climits>

// bcrypt.h needs the types of windows.h, so the two stay in this order.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "digest/sha256.hpp"

namespace vrellix {
namespace {

constexpr NTSTATUS STATUS_NO_MEMORY_CODE = static_cast<NTSTATUS>(0xC0000017UL);

// The error number of a failed CNG call: its NTSTATUS is no Win32 error number.
int errorOfStatus(NTSTATUS status) {
    return status == STATUS_NO_MEMORY_CODE ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
}

// The CNG entry points and the one SHA-256 provider every hash is made from; CNG allows one
// provider handle to make hashes on several threads at once.
struct Cng {
    decltype(&BCryptCreateHash) createHash = nullptr;
    decltype(&BCryptHashData) hashData = nullptr;
    decltype(&BCryptFinishHash) finishHash = nullptr;
    decltype(&BCryptDestroyHash) destroyHash = nullptr;
    BCRYPT_ALG_HANDLE provider = nullptr;
    int error = 0;
};

template <typename Function>
bool resolve(HMODULE library, const char* name, Function& function) {
    // GetProcAddress's FARPROC stands for any function; the cast through void* says so.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

Cng loadCng() {
    Cng cng;
    HMODULE library = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    decltype(&BCryptOpenAlgorithmProvider) openProvider = nullptr;
    if (library == nullptr || !resolve(library, "BCryptOpenAlgorithmProvider", openProvider) ||
        !resolve(library, "BCryptCreateHash", cng.createHash) ||
        !resolve(library, "BCryptHashData", cng.hashData) ||
        !resolve(library, "BCryptFinishHash", cng.finishHash) ||
        !resolve(library, "BCryptDestroyHash", cng.destroyHash)) {
        cng.error = static_cast<int>(GetLastError());
        cng.error = cng.error != 0 ? cng.error : ERROR_PROC_NOT_FOUND;
        return cng;
    }
    const NTSTATUS status = openProvider(&cng.provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        cng.error = errorOfStatus(status);
    }
    // The DLL and the provider stay for the life of the process, like a DLL the .exe imports.
    return cng;
}

// Loaded once, by whichever thread comes first; the others wait for it.
const Cng& cng() {
    static const Cng LOADED = loadCng();
    return LOADED;
}

} // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    int error = 0;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Cng& api = cng();
    state_->error = api.error;
    if (state_->error == 0) {
        // No object buffer: CNG allocates the hash's state itself.
        const NTSTATUS status =
            api.createHash(api.provider, &state_->hash, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(status)) {
            state_->hash = nullptr;
            state_->error = errorOfStatus(status);
        }
    }
}

Sha256::~Sha256() {
    if (state_ != nullptr && state_->hash != nullptr) {
        cng().destroyHash(state_->hash);
    }
}

Sha256::Sha256(Sha256&& other) noexcept = default;

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        if (state_ != nullptr && state_->hash != nullptr) {
            cng().destroyHash(state_->hash);
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // BCryptHashData takes a ULONG count and a non-const pointer it only reads from.
    while (state_->error == 0 && !bytes.empty()) {
        const std::size_t size = std::min<std::size_t>(bytes.size(), ULONG_MAX);
        const NTSTATUS status = cng().hashData(state_->hash, const_cast<PUCHAR>(bytes.data()),
                                               static_cast<ULONG>(size), 0);
        if (!BCRYPT_SUCCESS(status)) {
            state_->error = errorOfStatus(status);
        }
        bytes = bytes.subspan(size);
    }
}

Sha256Result Sha256::finish() {
    Sha256Result result;
    result.error = state_->error;
    if (result.error == 0) {
        const NTSTATUS status = cng().finishHash(state_->hash, result.digest.data(),
                                                 static_cast<ULONG>(result.digest.size()), 0);
        if (!BCRYPT_SUCCESS(status)) {
            result.error = errorOfStatus(status);
            result.digest = {};
        }
    }
    state_->error = ERROR_INVALID_HANDLE; // CNG takes no more bytes after its finish
    return result;
}

} // namespace vrellix

// The digest against published test vectors, fed whole and in uneven pieces, and its text form.
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "digest/sha256.hpp"

namespace vrellix {
namespace {

// Hashes known messages through Sha256 objects and compares the digests as lower-case hex. Text is
// viewed as bytes without a copy, so it must outlive the view; it goes in through one or more
// update calls, and finish then closes the hash. Each object is finished once and gets no update
// after that. However a message is cut up, and whichever thread or moved object carries it on, the
// digest must be the same.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Finishes the hash, so it can be called once per object. A failed finish is reported with its
// error number but does not stop the test.
std::string hexOf(Sha256& hash) {
    const Sha256Result result = hash.finish();
    EXPECT_TRUE(result.ok()) << "error " << result.error;
    return lowerHex(result.digest);
}

struct VectorCase {
    std::string_view name;
    std::string_view message;
    std::string_view digest;
};

// FIPS 180-2's examples and the empty message.
constexpr VectorCase VECTORS[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(Sha256Test, PublishedVectorsFedWholeAndByteByByte) {
    for (const VectorCase& vector : VECTORS) {
        SCOPED_TRACE(vector.name);
        Sha256 whole;
        whole.update(bytesOf(vector.message));
        EXPECT_EQ(hexOf(whole), vector.digest);

        Sha256 piecewise;
        // For the empty message this loop does not run, so finish is also tried on an object that
        // had no update at all.
        for (const std::uint8_t byte : bytesOf(vector.message)) {
            // The span points at the loop's own variable, so update must take the byte in before
            // it returns.
            piecewise.update(std::span(&byte, 1));
        }
        EXPECT_EQ(hexOf(piecewise), vector.digest);
    }
}

// Pieces that straddle the 64-byte blocks in every way, and empty ones in between.
TEST(Sha256Test, OneMillionAsInUnevenPieces) {
    const std::string million(1'000'000, 'a');
    const auto bytes = bytesOf(million);
    Sha256 hash;
    std::size_t at = 0;
    // The sizes run 0, 13, 104, 741, 200 and so on, so the total stands at 13, 117 and 858 bytes,
    // none a multiple of 64. A size of 0 adds nothing, but the next is then 13, so the loop still
    // ends.
    for (std::size_t piece = 0; at < bytes.size(); piece = (piece * 7 + 13) % 1000) {
        // Cuts the last piece to what is left, as subspan must not reach past the end.
        const std::size_t size = std::min(piece, bytes.size() - at);
        hash.update(bytes.subspan(at, size));
        at += size;
    }
    EXPECT_EQ(hexOf(hash), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The listing hashes on several workers at once, each with its own object; on Windows the first
// of them also loads CNG while the others wait.
TEST(Sha256Test, ObjectsOnSeveralThreadsAreIndependent) {
    constexpr int THREADS = 8;
    // Sized before any thread starts: each worker writes only its own element, so no lock is
    // needed.
    std::vector<std::string> digests(THREADS);
    {
        // The threads join when this vector goes out of scope, which must happen before the
        // digests are read below.
        std::vector<std::jthread> workers;
        workers.reserve(THREADS);
        for (int i = 0; i < THREADS; ++i) {
            // The index is captured by value because the loop goes on changing it while the worker
            // runs.
            workers.emplace_back([&digests, i] {
                Sha256 hash;
                for (int round = 0; round < 1000; ++round) {
                    hash.update(bytesOf(i % 2 == 0 ? "abc" : "a"));
                }
                digests[static_cast<std::size_t>(i)] = lowerHex(hash.finish().digest);
            });
        }
    }
    Sha256 evenHash;
    Sha256 oddHash;
    for (int round = 0; round < 1000; ++round) {
        evenHash.update(bytesOf("abc"));
        oddHash.update(bytesOf("a"));
    }
    const std::string even = hexOf(evenHash);
    const std::string odd = hexOf(oddHash);
    // If both messages gave one digest, a mix-up between threads would go unnoticed.
    EXPECT_NE(even, odd);
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(digests[static_cast<std::size_t>(i)], i % 2 == 0 ? even : odd) << "thread " << i;
    }
}

TEST(Sha256Test, MovedObjectGoesOnWhereItWas) {
    Sha256 first;
    first.update(bytesOf("a"));
    Sha256 moved = std::move(first);
    // The "a" taken in before the move is far short of a block, so the pending input must move
    // along for the digest to be that of "abc".
    moved.update(bytesOf("bc"));
    EXPECT_EQ(hexOf(moved), VECTORS[1].digest);
}

TEST(Sha256Test, LowerHexWritesTwoLowerCaseDigitsPerByte) {
    // 00 and 0f show that leading zeros are kept: five bytes give ten digits.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    EXPECT_EQ(lowerHex(bytes), "000fa0ff5c");
    EXPECT_EQ(lowerHex({}), "");
}

} // namespace
} // namespace vrellix

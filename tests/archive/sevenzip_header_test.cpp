// What a 7z header declares, read as the archive reader would read it, on headers made here byte
// by byte: where each entry's bytes lie, and the headers refused before any reader sees them
// (too many entries, folders or streams; a dictionary, a link or a form that would cost too
// much or that readers read in different ways).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/sevenzip_header.hpp"
#include "support/sevenzip_builder.hpp"

namespace vrellix::testing {
namespace {

using archive::SevenZipEntry;
using archive::SevenZipVerdict;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t MOST = archive::SEVEN_ZIP_MOST_ENTRIES;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) { // (insert of a list meets GCC 12's false alarms)
        out.push_back(byte);
    }
}

void appendNumbers(Bytes& out, std::initializer_list<std::uint64_t> numbers) {
    for (const std::uint64_t number : numbers) {
        appendSevenZipNumber(out, number);
    }
}

struct FolderHeader {
    std::uint32_t dictionary = 1U << 16;
    std::vector<std::uint64_t> sizes = {10, 20, 30}; // of the folder's three files
    std::optional<std::uint32_t> lastAttributes;     // of the entry of the last size
    bool archiveProperties = false;
    std::uint64_t unpackStreams = 3;
};

// The header of folderHeader as it is, changed by change.
FolderHeader changed(void (*change)(FolderHeader&)) {
    FolderHeader made;
    change(made);
    return made;
}

// One folder of LZMA whose streams are the files a, b and c, with a folder and an empty file
// between them: a, folder, b, empty, c.
Bytes folderHeader(const FolderHeader& made) {
    Bytes header = {0x01};
    if (made.archiveProperties) {
        append(header, {0x02, 0x00});
    }
    append(header, {0x04, 0x06, 0x00, 0x01, 0x09, 0x05, 0x00});             // pack info
    append(header, {0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01}); // one LZMA coder
    append(header, {0x05, 0x5D});
    for (int i = 0; i < 4; ++i) {
        header.push_back(static_cast<std::uint8_t>(made.dictionary >> (8 * i)));
    }
    std::uint64_t total = 0;
    for (const std::uint64_t size : made.sizes) {
        total += size;
    }
    header.push_back(0x0C);
    appendNumbers(header, {total});
    append(header, {0x00, 0x08, 0x0D});
    appendNumbers(header, {made.unpackStreams});
    header.push_back(0x09);
    for (std::size_t i = 0; i + 1 < made.sizes.size(); ++i) {
        appendNumbers(header, {made.sizes[i]});
    }
    append(header, {0x00, 0x00});
    // Five entries; the second and fourth without data, the second a folder.
    append(header, {0x05, 0x05, 0x0E, 0x01, 0x50, 0x0F, 0x01, 0x40});
    if (made.lastAttributes) {
        append(header, {0x15, 0x07, 0x00, 0x00, 0x08}); // defined for the last entry alone
        for (int i = 0; i < 4; ++i) {
            header.push_back(static_cast<std::uint8_t>(*made.lastAttributes >> (8 * i)));
        }
    }
    append(header, {0x00, 0x00});
    return header;
}

SevenZipEntry entry(std::uint64_t offset, std::uint64_t size, bool link = false) {
    return {.offset = offset, .size = size, .folder = 0, .link = link};
}

TEST(SevenZipContents, EachEntryAtItsPlaceInItsFolder) {
    const auto contents = archive::readSevenZipContents(folderHeader(FolderHeader()));
    ASSERT_EQ(contents.verdict, SevenZipVerdict::Readable);
    const std::vector<SevenZipEntry> expected = {entry(0, 10), entry(10, 0), entry(10, 20),
                                                 entry(30, 0), entry(30, 30)};
    EXPECT_EQ(contents.entries, expected);
    // A link (a Unix mode of type S_IFLNK in the attributes' high half): its target is read
    // whole with its header, so a long one is refused.
    constexpr std::uint32_t LINK = 0xA1FFU << 16 | 0x8000U;
    FolderHeader linked;
    linked.lastAttributes = LINK;
    const auto link = archive::readSevenZipContents(folderHeader(linked));
    ASSERT_EQ(link.verdict, SevenZipVerdict::Readable);
    EXPECT_EQ(link.entries.back(), entry(30, 30, true));
    linked.sizes.back() = archive::SEVEN_ZIP_LONGEST_LINK + 1;
    EXPECT_EQ(archive::readSevenZipContents(folderHeader(linked)).verdict,
              SevenZipVerdict::Refused);
}

// Counts declared beyond the most, whatever else the header says or lacks after them.
TEST(SevenZipContents, MoreEntriesFoldersOrStreamsThanTheMostAreTooMany) {
    struct Row {
        const char* name;
        Bytes header;
        SevenZipVerdict verdict;
    };
    Bytes folders = {0x01, 0x04, 0x07, 0x0B};
    appendNumbers(folders, {MOST + 1});
    Bytes packStreams = {0x01, 0x04, 0x06, 0x00};
    appendNumbers(packStreams, {MOST + 1});
    const Row rows[] = {
        {"the most empty folders", emptyEntriesHeader(MOST, false), SevenZipVerdict::Readable},
        {"one folder more", emptyEntriesHeader(MOST + 1, false), SevenZipVerdict::TooManyEntries},
        {"16 million empty files", emptyEntriesHeader(16'000'000, true),
         SevenZipVerdict::TooManyEntries},
        {"folders of packed data", folders, SevenZipVerdict::TooManyEntries},
        {"packed streams", packStreams, SevenZipVerdict::TooManyEntries},
        {"streams in a folder",
         folderHeader(changed([](FolderHeader& made) { made.unpackStreams = MOST + 1; })),
         SevenZipVerdict::TooManyEntries},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(archive::readSevenZipContents(row.header).verdict, row.verdict);
    }
    EXPECT_EQ(archive::readSevenZipContents(emptyEntriesHeader(MOST, true)).entries.size(), MOST);
}

TEST(SevenZipContents, WhatWouldCostTooMuchOrBeReadOtherwiseIsRefused) {
    struct Row {
        const char* name;
        void (*change)(FolderHeader&);
        SevenZipVerdict verdict;
    };
    constexpr auto MOST_MEMORY = static_cast<std::uint32_t>(archive::SEVEN_ZIP_MOST_CODER_MEMORY);
    const Row rows[] = {
        {"the largest dictionary taken", [](FolderHeader& made) { made.dictionary = MOST_MEMORY; },
         SevenZipVerdict::Readable},
        {"a dictionary larger than that",
         [](FolderHeader& made) { made.dictionary = MOST_MEMORY + 1; }, SevenZipVerdict::Refused},
        {"archive properties, read differently by readers",
         [](FolderHeader& made) { made.archiveProperties = true; }, SevenZipVerdict::Refused},
        {"fewer streams than entries with data", [](FolderHeader& made) { made.unpackStreams = 2; },
         SevenZipVerdict::Refused},
        {"a folder of no stream", [](FolderHeader& made) { made.unpackStreams = 0; },
         SevenZipVerdict::Refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(archive::readSevenZipContents(folderHeader(changed(row.change))).verdict,
                  row.verdict);
    }
    // Every header cut short is refused, never read as far as it goes.
    const Bytes whole = folderHeader(FolderHeader());
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        EXPECT_EQ(archive::readSevenZipContents(std::span(whole).first(size)).verdict,
                  SevenZipVerdict::Refused);
    }
}

} // namespace
} // namespace vrellix::testing

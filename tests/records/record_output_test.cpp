// A record's forms: the CSV header of each option, JSON and CSV making the same text of bytes
// that are no UTF-8, the columns made in input order filled in as a record made with them
// writes them, and a table whose every value fits its column.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/collected_records.hpp"
#include "records/record_output.hpp"
#include "records/replay_record.hpp"
#include "replay/replay_decoder.hpp"
#include "support/replay_builder.hpp"
#include "text/base64.hpp"
#include "text/utf8.hpp"

namespace vrellix::records {
namespace {

TEST(RecordOutput, CsvHeaderOfEachOption) {
    const struct {
        bool trackCompared;
        bool tracksSaved;
        std::string_view header;
    } rows[] = {
        {false, false,
         "file,file_bytes,member,member_bytes,ok,error_number,error_text,size,sha256,layout,track,"
         "track_sha256,frames,finished,time,hundredths,player_car_id,player_car,player_gear,"
         "player_colour,opponent_number,opponent_name,opponent_car_id,opponent_car,opponent_gear,"
         "opponent_colour,duplicate_of,warnings,frames_sha256,same_frames_as\n"},
        {true, true,
         "file,file_bytes,member,member_bytes,ok,error_number,error_text,size,sha256,layout,track,"
         "track_sha256,same_track,official,saved_as,frames,finished,time,hundredths,player_car_id,"
         "player_car,player_gear,"
         "player_colour,opponent_number,opponent_name,opponent_car_id,opponent_car,"
         "opponent_gear,opponent_colour,duplicate_of,warnings,frames_sha256,same_frames_as\n"},
    };
    for (const auto& row : rows) {
        const OutputSettings settings{.format = OutputFormat::Csv,
                                      .trackCompared = row.trackCompared,
                                      .tracksSaved = row.tracksSaved};
        EXPECT_EQ(headerLine(settings), row.header);
    }
}

// Paths of any bytes but those JSON escapes and CSV quotes, so that the JSON string and the CSV
// cell hold the text as it is: valid sequences, cut ones, stray bytes, longer than the buffers
// of a writer. Drawn from mt19937's own numbers, which the standard fixes, with no distribution.
std::string randomPath(std::mt19937& random) {
    constexpr std::string_view PIECES[] = {"\xC3\xA9", "\xE2\x96\x88", "\xF0\x9F\x8F\x81",
                                           "\xE2\x96", "\xF0\x9F",     "\xED\xA0\x80",
                                           "\xC0\xAF", "race",         "/"};
    std::string path;
    const std::size_t length = 1 + random() % 1200;
    while (path.size() < length) {
        const std::size_t piece = random() % (std::size(PIECES) + 1);
        if (piece < std::size(PIECES)) {
            path += PIECES[piece];
        } else {
            path += static_cast<char>(0x80 + random() % 0x80); // a byte of 0x80 and up
        }
    }
    return path;
}

// A JSON string's contents with its \\u escapes of characters beyond ASCII (the C1 controls
// among the random bytes) back as UTF-8: the text the string stands for.
std::string withoutUnicodeEscapes(std::string_view json) {
    std::string text;
    for (std::size_t at = 0; at < json.size(); ++at) {
        if (json.substr(at, 2) == "\\u" && json.size() >= at + 6) {
            std::array<char, MAX_UTF8_BYTES> utf8{};
            const auto code =
                static_cast<char32_t>(std::stoul(std::string(json.substr(at + 2, 4)), nullptr, 16));
            text.append(utf8.data(), encodeUtf8(code, utf8.data()));
            at += 5;
        } else {
            text += json[at];
        }
    }
    return text;
}

TEST(RecordOutput, JsonAndCsvMakeTheSameTextOfBytesThatAreNoUtf8) {
    std::mt19937 random(20240601); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same paths each run
    constexpr std::string_view JSON_START = "{\"file\":\"";
    for (int round = 0; round < 2000; ++round) {
        ReplayRecord record;
        record.file = randomPath(random);
        record.errorNumber = 2;
        const std::string json = recordLine(record, {.format = OutputFormat::Json});
        const std::string csv = recordLine(record, {.format = OutputFormat::Csv});
        ASSERT_TRUE(json.starts_with(JSON_START)) << json;
        const std::string fromJson =
            json.substr(JSON_START.size(), json.find("\",\"") - JSON_START.size());
        ASSERT_EQ(csv.substr(0, csv.find(',')), withoutUnicodeEscapes(fromJson)) << round;
    }
}

// A name can hold any bytes: JSON escapes every character a terminal would act on or that would
// reorder the line, CSV keeps the text exact but for U+0000, and the table shows each of them.
TEST(RecordOutput, HostileNamesInEveryFormat) {
    struct NameCase {
        std::string_view name;
        std::string_view file;
        std::string_view json;  // the string's contents, as written
        std::string_view csv;   // the cell, as written
        std::string_view table; // as the table shows it
    };
    const NameCase rows[] = {
        {"an escape sequence", "a\x1b[2Jb", "a\\u001b[2Jb", "a\x1b[2Jb", "a\u2190[2Jb"},
        {"the C0 controls JSON has short escapes for", "a\nb\tc\rd", "a\\nb\\tc\\rd",
         "\"a\nb\tc\rd\"", "a\u25D9b\u25CBc\u266Ad"},
        {"DEL", "a\x7F", "a\\u007f", "a\x7F", "a\u2302"},
        {"the C1 controls, CSI among them",
         "\xC2\x85\xC2\x9B"
         "31m",
         "\\u0085\\u009b"
         "31m",
         "\xC2\x85\xC2\x9B"
         "31m",
         "<U+0085><U+009B>31m"},
        {"a right-to-left override", "race\u202Elpr.rpl", "race\\u202elpr.rpl", "race\u202Elpr.rpl",
         "race<U+202E>lpr.rpl"},
        {"the other bidirectional controls", "\u061C\u200E\u200F\u202A\u202D\u2066\u2069",
         "\\u061c\\u200e\\u200f\\u202a\\u202d\\u2066\\u2069",
         "\u061C\u200E\u200F\u202A\u202D\u2066\u2069",
         "<U+061C><U+200E><U+200F><U+202A><U+202D><U+2066><U+2069>"},
        {"the line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029",
         "a\u2028b\u2029", "a<U+2028>b<U+2029>"},
        {"U+0000", std::string_view("a\0b", 3), "a\\u0000b", "a\u2400b", "a\u2400b"},
        {"a byte that is no UTF-8", "bad\xFF", "bad\uFFFD", "bad\uFFFD", "bad<0xFF>"},
        {"letters, glyphs and spaces beyond ASCII stay", "\u00E9\u00A0\u263A\U0001F3C1\u2027",
         "\u00E9\u00A0\u263A\U0001F3C1\u2027", "\u00E9\u00A0\u263A\U0001F3C1\u2027",
         "\u00E9\u00A0\u263A\U0001F3C1\u2027"},
    };
    constexpr std::string_view JSON_START = "{\"file\":\"";
    constexpr std::string_view TABLE_ERROR = "  (error 2: ";
    for (const NameCase& row : rows) {
        SCOPED_TRACE(row.name);
        ReplayRecord record;
        record.file = std::string(row.file);
        record.errorNumber = 2;
        const std::string json = recordLine(record, {.format = OutputFormat::Json});
        ASSERT_TRUE(json.starts_with(JSON_START)) << json;
        EXPECT_EQ(json.substr(JSON_START.size(), json.find("\",\"") - JSON_START.size()), row.json);
        const std::string csv = recordLine(record, {.format = OutputFormat::Csv});
        // Then file_bytes (of a name that is no UTF-8), and the empty member and member_bytes.
        const std::string bytes = isUtf8(record.file) ? "" : base64(record.file);
        EXPECT_EQ(csv.substr(0, csv.rfind(",false,2,")), std::string(row.csv) + "," + bytes + ",,");
        const std::string table = recordLine(record, {.format = OutputFormat::Table});
        const std::size_t fileEnd = table.find(TABLE_ERROR);
        ASSERT_NE(fileEnd, std::string::npos) << table;
        const std::size_t fileStart = table.find_last_of(' ', fileEnd - 1) + 1;
        EXPECT_EQ(table.substr(fileStart, fileEnd - fileStart), row.table);
    }
}

std::string withoutColours(std::string_view line) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            i = line.find('m', i);
            continue;
        }
        plain += line[i];
    }
    return plain;
}

std::size_t displayColumns(std::string_view utf8) {
    std::size_t columns = 0;
    for (const char character : utf8) {
        columns += (static_cast<std::uint8_t>(character) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return columns;
}

ReplayRecord decodedRecord(const testing::ReplayBuilder& replay, std::size_t cutBy = 0) {
    const std::vector<std::uint8_t> bytes = replay.bytes();
    ReplayRecord record;
    record.ok = true;
    record.fileRead = true;
    record.size = bytes.size() - cutBy;
    record.sha256 = std::string(64, 'a');
    fillDecodedFields(record, decodeReplay(std::span(bytes).first(bytes.size() - cutBy)));
    return record;
}

// Every car, known and not, with the widest gear, colour and opponent texts, the longest race,
// a track name of eight glyphs of two and three bytes, a replay cut short, another track.
std::vector<ReplayRecord> widestRecords() {
    constexpr std::string_view CAR_IDS[] = {"PMIN", "COUN", "FGTO", "JAGU",
                                            "LANC", "LM02", "P962", "PC04",
                                            "VETT", "ANSX", "AUDI", "\x01\xFF\x9B\x80"};
    std::vector<ReplayRecord> records;
    for (std::size_t i = 0; i < std::size(CAR_IDS); ++i) {
        testing::ReplayBuilder replay;
        replay.playerCar = std::string(CAR_IDS[i]);
        replay.playerColour = static_cast<std::uint8_t>(i % 2 == 0 ? i % 7 : 255);
        replay.playerGear = static_cast<std::uint8_t>(i % 3 == 2 ? 255 : i % 2);
        replay.opponent = static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i % 8);
        replay.trackName = "\xDB\x01\x9B\xFF\x80"
                           "ABC";
        replay.frameCount = i % 2 == 0 ? UINT16_MAX : 1234;
        replay.finished = i % 4 == 0;
        records.push_back(decodedRecord(replay));
    }
    records.push_back(decodedRecord(testing::demoRace(), 10));
    records.back().sameTrack = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].file = "race-" + std::to_string(i) + ".rpl";
    }
    return records;
}

// The writing thread fills a line and the cells made with the nulls of duplicate_of and
// same_frames_as: each of them, both or neither, with texts that JSON escapes and CSV quotes, give
// what a record made with those texts gives; a table, which has neither column, is left as it is.
TEST(RecordOutput, ColumnsMadeInInputOrderFilledInAsARecordMadeWithThem) {
    ReplayRecord record = decodedRecord(testing::demoRace());
    record.file = "late.rpl";
    ASSERT_TRUE(record.framesSha256);
    const std::optional<std::string> texts[] = {std::nullopt, "first, \"quoted\".rpl",
                                                std::string("bad\xFF\n\x1b.rpl")};
    const auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    for (const OutputFormat format : {OutputFormat::Json, OutputFormat::Csv, OutputFormat::Table}) {
        const OutputSettings settings{.format = format, .trackCompared = true};
        const RecordWriter writer(settings);
        const MadeLine open = writer.openLine(record);
        std::string openCells;
        const OpenPlaces cellsOpenAt = appendRecordCells(openCells, record, settings);
        for (const auto& firstCopy : texts) {
            for (const auto& sameFrames : texts) {
                SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " " +
                             firstCopy.value_or("-") + " " + sameFrames.value_or("-"));
                ReplayRecord made = record;
                made.duplicateOf = firstCopy;
                made.sameFramesAs = sameFrames;
                const FilledTexts filledIn = {view(firstCopy), view(sameFrames)};
                std::string line;
                writer.appendFilled(line, open.text, open.openAt, filledIn);
                EXPECT_EQ(line, format == OutputFormat::Table ? open.text : writer.line(made));
                std::string cells;
                appendFilledCells(cells, openCells, cellsOpenAt, filledIn);
                std::string madeCells;
                appendRecordCells(madeCells, made, settings);
                EXPECT_EQ(cells, madeCells);
            }
        }
    }
}

TEST(RecordTable, EveryValueFitsItsColumn) {
    const std::vector<ReplayRecord> records = widestRecords();
    for (const bool colours : {false, true}) {
        for (const bool ranked : {false, true}) {
            const OutputSettings settings{.format = OutputFormat::Table,
                                          .trackCompared = true,
                                          .colours = colours,
                                          .ranked = ranked};
            const std::string header = headerLine(settings);
            const std::size_t fileColumn = displayColumns(header.substr(0, header.find("FILE")));
            for (const ReplayRecord& record : records) {
                const std::string row = ranked
                                            ? rankedTableRow("9999", recordLine(record, settings))
                                            : recordLine(record, settings);
                const std::string plain = withoutColours(row);
                EXPECT_EQ(displayColumns(plain.substr(0, plain.find(record.file))), fileColumn)
                    << "colours " << colours << ", ranked " << ranked << ": " << plain;
                EXPECT_TRUE(plain.ends_with("\n") && !plain.ends_with(" \n")) << plain;
            }
        }
    }
}

} // namespace
} // namespace vrellix::records

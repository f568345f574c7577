// The records kept for a page and a workbook: every value of the table of columns read back from
// a record's cells as it went in, over the blocks they are packed into; the columns those of the
// CSV header; the carried form taken apart again; and the page's cells of a plain listing.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/collected_records.hpp"
#include "records/record_output.hpp"
#include "records/records_page.hpp"
#include "records/records_workbook.hpp"
#include "replay/replay_decoder.hpp"
#include "support/replay_builder.hpp"
#include "system/error_text.hpp"

namespace vrellix::records {
namespace {

using State = Value::State;

ReplayRecord decodedRecord(const testing::ReplayBuilder& replay, std::string file,
                           std::size_t cutBy = 0) {
    const std::vector<std::uint8_t> bytes = replay.bytes();
    ReplayRecord record;
    record.file = std::move(file);
    record.fileRead = true;
    record.size = bytes.size() - cutBy;
    record.sha256 = std::string(64, 'e');
    fillDecodedFields(record, decodeReplay(std::span(bytes).first(bytes.size() - cutBy)));
    return record;
}

ReplayRecord missingRecord(std::string file) {
    ReplayRecord record;
    record.file = std::move(file);
    record.errorNumber = 2;
    return record;
}

// Records of every shape: whole and finished, alone on the track (a null opponent), unfinished,
// cut short in the block and in the tail, never opened; texts of any bytes, zero bytes and a
// long path among them; a track not --track's and one that could not be saved.
std::vector<ReplayRecord> recordsOfEveryShape() {
    testing::ReplayBuilder alone;
    alone.layout = HeaderLayout::Header24;
    testing::ReplayBuilder hostile = testing::demoRace();
    hostile.playerCar = std::string("\0\x7f\xff\n", 4);
    hostile.trackName = "<script>";
    hostile.playerColour = 200;
    std::vector<ReplayRecord> records = {
        decodedRecord(testing::demoRace(), "demo.rpl"),
        decodedRecord(alone, "alone.rpl"),
        decodedRecord(hostile, std::string("\"><img src=x>\0\xff.rpl", 19)),
        decodedRecord(testing::demoRace(), "cut-in-block.rpl", 5000),
        decodedRecord(testing::demoRace(), "cut-in-tail.rpl", 10),
        missingRecord(std::string(3000, 'x') + ".rpl"),
    };
    records[0].sameTrack = true;
    records[0].official = "DEMO";
    records[0].savedAs = "tracks/DEMO-1748a8a2.trk";
    records[1].sameTrack = false;
    records[1].duplicateOf = "demo.rpl";
    records[2].sameFramesAs = "demo.rpl"; // the demo's drive in another car and colour
    return records; // records[1] has a track block and nowhere it was saved: saved_as is null
}

constexpr OutputSettings PLAIN{.format = OutputFormat::Csv};
constexpr OutputSettings WITH_OPTIONS{
    .format = OutputFormat::Csv, .trackCompared = true, .tracksSaved = true};

TEST(CollectedRecords, EveryValueReadsBackAsTheTableOfColumnsGivesIt) {
    const std::vector<ReplayRecord> records = recordsOfEveryShape();
    for (const OutputSettings& settings : {PLAIN, WITH_OPTIONS}) {
        const CellLayout layout(settings);
        // Enough records to fill more than one block.
        CollectedRecords collected;
        constexpr std::size_t ROUNDS = 600;
        for (std::size_t round = 0; round < ROUNDS; ++round) {
            for (const ReplayRecord& record : records) {
                std::string cells;
                appendRecordCells(cells, record, settings);
                collected.add(cells);
            }
        }
        ASSERT_EQ(collected.size(), ROUNDS * records.size());
        RecordCells read(layout);
        std::string scratch;
        for (std::size_t i = 0; i < collected.size(); ++i) {
            const std::size_t round = i / records.size();
            if (round != 0 && round != ROUNDS / 2 && round != ROUNDS - 1) {
                continue;
            }
            const ReplayRecord& record = records[i % records.size()];
            ASSERT_TRUE(read.read(collected[i])) << record.file;
            ASSERT_EQ(read.values().size(), layout.columns().size());
            for (std::size_t column = 0; column < layout.columns().size(); ++column) {
                const std::string& name = layout.columns()[column].name;
                const Value wanted =
                    valueAt(*findColumn(recordColumns(), name), Source{.record = &record}, scratch);
                const Value got = read.values()[column];
                const std::string where = record.file.substr(0, 20) + " " + name;
                ASSERT_EQ(got.state, wanted.state) << where;
                if (wanted.state == State::Given) {
                    EXPECT_EQ(got.boolean, wanted.boolean) << where;
                    EXPECT_EQ(got.number, wanted.number) << where;
                    const ColumnType type = layout.columns()[column].column->type;
                    EXPECT_EQ(got.text, type == ColumnType::Warnings ? warningsText(wanted.warnings)
                                                                     : std::string(wanted.text))
                        << where;
                }
            }
        }
    }
}

TEST(CollectedRecords, ColumnsAreThoseOfTheCsvHeader) {
    for (const OutputSettings& settings : {PLAIN, WITH_OPTIONS}) {
        std::string names;
        const CellLayout layout(settings);
        for (const CellColumn& column : layout.columns()) {
            names += (names.empty() ? "" : ",") + column.name;
        }
        EXPECT_EQ(names + "\n", headerLine(settings));
    }
}

// A field added to the table of columns gets its words in the workbook's header too: no header
// of a sheet is a field's name, and no two fields share their words.
TEST(RecordsWorkbook, EveryFieldHasWordsOfItsOwn) {
    const CellLayout layout(WITH_OPTIONS);
    std::vector<std::string_view> words;
    for (const CellColumn& column : layout.columns()) {
        const std::string_view shown = headerWords(column.name);
        EXPECT_NE(shown, column.name);
        EXPECT_EQ(std::count(words.begin(), words.end(), shown), 0) << shown;
        words.push_back(shown);
    }
}

TEST(CollectedRecords, CarriedRecordsComeApartAgainAndBrokenBytesAreRefused) {
    const auto linePlaces = [](std::size_t number) {
        return number == 2 ? NONE_OPEN : OpenPlaces{number, 100 + number};
    };
    std::string bytes;
    const std::vector<std::pair<std::string_view, std::string_view>> carried = {
        {"{\"file\":\"a.rpl\"}\n", "cells of a"}, {"", "cells of a page's record"}, {"x\n", ""}};
    std::size_t number = 0;
    const auto linesOf = [&linePlaces](std::string_view line, std::size_t count) {
        std::string lines; // the record's line, then as many again: one for each output
        for (std::size_t i = 0; i < count; ++i) {
            appendCarriedLine(lines, line, linePlaces(count + i));
        }
        return lines;
    };
    for (const auto& [line, cells] : carried) {
        // Every field differs from one record to the next, each place found again.
        const std::string lines = linesOf(line, number);
        appendCarriedRecord(bytes, CarriedRecord{.ok = number % 2 == 0,
                                                 .warned = number == 1,
                                                 .digest = number == 0 ? std::string_view() : line,
                                                 .framesDigest = number == 1 ? cells : "",
                                                 .file = cells,
                                                 .track = number == 2 ? cells : "",
                                                 .lines = lines,
                                                 .cells = cells,
                                                 .cellsOpenAt = {7 * number, NOT_OPEN},
                                                 .boardFacts = number == 1 ? line : ""});
        ++number;
    }
    std::string_view rest = bytes;
    number = 0;
    for (const auto& [line, cells] : carried) {
        const std::optional<CarriedRecord> taken = takeCarriedRecord(rest);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->ok, number % 2 == 0);
        EXPECT_EQ(taken->warned, number == 1);
        EXPECT_EQ(taken->digest, number == 0 ? std::string_view() : line);
        EXPECT_EQ(taken->framesDigest, number == 1 ? cells : "");
        EXPECT_EQ(taken->file, cells);
        EXPECT_EQ(taken->track, number == 2 ? cells : "");
        std::string_view lines = taken->lines;
        for (std::size_t i = 0; i < number; ++i) {
            const std::optional<CarriedLine> each = takeCarriedLine(lines);
            ASSERT_TRUE(each);
            EXPECT_EQ(each->text, line);
            EXPECT_EQ(each->openAt, linePlaces(number + i));
        }
        EXPECT_FALSE(takeCarriedLine(lines));
        EXPECT_EQ(taken->cells, cells);
        EXPECT_EQ(taken->cellsOpenAt, (OpenPlaces{7 * number, NOT_OPEN}));
        EXPECT_EQ(taken->boardFacts, number == 1 ? line : "");
        ++number;
    }
    EXPECT_TRUE(rest.empty());
    for (std::size_t cut = 1; cut < bytes.size(); cut += 3) {
        std::string_view shorter = std::string_view(bytes).substr(bytes.size() - cut);
        std::size_t whole = 0;
        while (takeCarriedRecord(shorter)) {
            ++whole;
        }
        EXPECT_LT(whole, carried.size()) << cut;
    }

    const CellLayout layout(PLAIN);
    std::string cells;
    appendRecordCells(cells, recordsOfEveryShape()[0], PLAIN);
    const std::string longer = cells + "x";
    RecordCells read(layout);
    for (const std::string_view broken : {std::string_view(longer), std::string_view("\x07")}) {
        EXPECT_FALSE(read.read(broken));
        EXPECT_TRUE(read.values().empty());
    }
    // Cut anywhere, a digest kept as its bytes among the rest.
    for (std::size_t size = 0; size < cells.size(); ++size) {
        EXPECT_FALSE(read.read(std::string_view(cells).substr(0, size))) << size;
        EXPECT_TRUE(read.values().empty());
    }
}

// The page's cells of a plain listing as the records hold them: times keyed so that a click
// orders as --sort=time, marks and stand-ins for what a record lacks.
TEST(ListingPage, CellsOfEachRecord) {
    const std::vector<ReplayRecord> records = recordsOfEveryShape();
    const CellLayout layout(WITH_OPTIONS);
    CollectedRecords collected;
    for (const ReplayRecord& record : records) {
        std::string cells;
        appendRecordCells(cells, record, WITH_OPTIONS);
        collected.add(cells);
    }
    // The page's rows are made of these as it is written: they outlive it.
    const ShortTrackIds trackIds;
    const CellLayout plain(PLAIN);
    const webpage::Page page =
        listingPage(collected, layout, trackIds, {}, "Spring cup", "vrellix 1.25");
    EXPECT_EQ(page.title, "Spring cup");
    EXPECT_EQ(page.generator, "vrellix 1.25");
    EXPECT_EQ(page.summary, std::vector<std::string>{"6 replays, 3 not read whole"});
    ASSERT_EQ(page.sections.size(), 1U);
    const webpage::Section& table = page.sections[0];
    std::vector<std::string> headings;
    for (const webpage::Column& column : table.columns) {
        headings.push_back(column.heading);
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"File", "OK", "Error", "Track", "Track ID",
                                                  "Time", "Finished", "Car", "Gear", "Colour",
                                                  "Opponent", "Same track", "Official", "Saved as",
                                                  "Copy of", "Same frames as", "Warnings"}));
    EXPECT_EQ(listingPage(collected, plain, trackIds, {}, "", "").sections[0].columns.size(), 14U);

    struct RowCase {
        std::string error;
        std::string_view trackId, time;
        std::optional<std::int64_t> key;
        std::string_view opponent, same, official, savedAs, copyOf, sameFrames, warnings;
    };
    const RowCase rows[] = {
        {"", "1748a8a2", "03:35.25", 21525, "Helen Wheels", "yes", "DEMO",
         "tracks/DEMO-1748a8a2.trk", "", "", ""},
        {"", "1748a8a2\u2260", "01:01.70", UNFINISHED_TIME_KEY + 6170, "-", "no", "", "not saved",
         "demo.rpl", "", ""},
        {"", "1748a8a2", "03:35.25", 21525, "Helen Wheels", "", "", "not saved", "", "demo.rpl",
         std::string_view("the player's car (\0\u2302\u00a0\u25d9) is unknown; the player's colour "
                          "(byte 200) is unknown",
                          82)},
        {"100: Replay is cut short", "", "", std::nullopt, "Helen Wheels", "", "", "", "", "", ""},
        {"100: Replay is cut short", "1748a8a2", "", std::nullopt, "Helen Wheels", "", "",
         "not saved", "", "", ""},
        {"2: " + errorText(2), "", "", std::nullopt, "", "", "", "", "", "",
         ""}, // the system's text
    };
    ASSERT_EQ(table.rows.count, std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::vector<webpage::Cell> cells = table.rows.make(i).cells;
        const RowCase& row = rows[i];
        EXPECT_EQ(cells[0].text, records[i].file);
        EXPECT_EQ(cells[1].text, records[i].ok ? "yes" : "no");
        EXPECT_EQ(cells[2].text, row.error) << i;
        EXPECT_EQ(cells[4].text, row.trackId) << i;
        EXPECT_EQ(cells[5].text, row.time) << i;
        EXPECT_EQ(cells[5].key, row.key) << i;
        EXPECT_EQ(cells[10].text, row.opponent) << i;
        EXPECT_EQ(cells[11].text, row.same) << i;
        EXPECT_EQ(cells[12].text, row.official) << i;
        EXPECT_EQ(cells[13].text, row.savedAs) << i;
        EXPECT_EQ(cells[14].text, row.copyOf) << i;
        EXPECT_EQ(cells[15].text, row.sameFrames) << i;
        EXPECT_EQ(cells[16].text, row.warnings) << i;
        EXPECT_EQ(cells[9].swatch.has_value(), records[i].headerRead) << i;
    }
    EXPECT_EQ(table.rows.make(2).cells[3].text, "<script>"); // as it is: the writer escapes it
    EXPECT_EQ(table.rows.make(0).cells[9].swatch, records[0].player.swatch);
}

} // namespace
} // namespace vrellix::records

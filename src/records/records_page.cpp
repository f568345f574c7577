// The columns of a plain listing's page, one row each, and the cells they are made of. Texts go
// in as the records hold them: the page writer makes them safe for the page.
#include "records/records_page.hpp"

#include <array>

namespace vrellix::records {
namespace {

using State = Value::State;
using webpage::SortKind;

// Goes after a track's short id in trackIdCell when same_track is given and false.
constexpr std::string_view MISMATCH_MARK = "\u2260";

// A cell of text alone, with neither sort key nor swatch. timeCell and colourCell start from it
// and then set the one they need.
webpage::Cell plain(std::string text) {
    return webpage::Cell{.text = std::move(text), .key = std::nullopt, .swatch = std::nullopt};
}

// A column gets its cells in one of two ways: from cell, or from trackIdCell when trackId is set.
// The short id needs the run's ShortTrackIds, which the signature of cell has no place for. An
// entry with neither would make listingPage call a null pointer.
struct PageColumn {
    std::string_view heading;
    SortKind sort = SortKind::Text;
    bool searched = false;
    std::string_view needs{}; // the record column without which the page has none, or ""
    webpage::Cell (*cell)(const RecordCells& record) = nullptr;
    bool trackId = false; // the track's short id, which the run's tracks decide, in place of cell
};

// The entries stand in the order of the page's columns. The count must match them exactly: one too
// high still compiles, and leaves a last column with no heading and a null cell function.
constexpr std::array<PageColumn, 17> LISTING_COLUMNS = {{
    {.heading = "File", .searched = true, .cell = fileCell},
    {.heading = "OK", .cell = [](const RecordCells& record) { return yesNoCell(record, "ok"); }},
    {.heading = "Error", .cell = errorCell},
    {.heading = "Track",
     .cell = [](const RecordCells& record) { return textCell(record, "track"); }},
    {.heading = "Track ID", .trackId = true},
    {.heading = "Time", .sort = SortKind::Number, .cell = timeCell},
    {.heading = "Finished",
     .cell = [](const RecordCells& record) { return yesNoCell(record, "finished"); }},
    {.heading = "Car",
     .searched = true,
     .cell = [](const RecordCells& record) { return textCell(record, "player_car"); }},
    {.heading = "Gear",
     .cell = [](const RecordCells& record) { return textCell(record, "player_gear"); }},
    {.heading = "Colour",
     .cell = [](const RecordCells& record) { return colourCell(record, "player_colour"); }},
    {.heading = "Opponent", .cell = opponentCell},
    {.heading = "Same track",
     .needs = "same_track",
     .cell = [](const RecordCells& record) { return yesNoCell(record, "same_track"); }},
    {.heading = "Official",
     .needs = "official",
     .cell = [](const RecordCells& record) { return textCell(record, "official"); }},
    {.heading = "Saved as", .needs = "saved_as", .cell = savedAsCell},
    {.heading = "Copy of",
     .searched = true,
     .cell = [](const RecordCells& record) { return textCell(record, "duplicate_of"); }},
    {.heading = "Same frames as",
     .searched = true,
     .cell = [](const RecordCells& record) { return textCell(record, "same_frames_as"); }},
    {.heading = "Warnings",
     .cell = [](const RecordCells& record) { return textCell(record, "warnings"); }},
}};

// 1 and 0 give "1 replay, all read whole"; 3 and 1 give "3 replays, 1 not read whole".
std::string summaryLine(std::size_t records, std::size_t notWhole) {
    std::string line = std::to_string(records) + (records == 1 ? " replay, " : " replays, ");
    return line + (notWhole == 0 ? "all read whole" : std::to_string(notWhole) + " not read whole");
}

} // namespace

// A null value and an absent one both give an empty cell. Where the two must look different, as
// for the opponent and the saved track, the column has a function of its own.
webpage::Cell textCell(const RecordCells& record, std::string_view column) {
    const Value value = record[column];
    return plain(value.state == State::Given ? std::string(value.text) : std::string());
}

// The file's path, and an archive's member after it, as the table shows them.
webpage::Cell fileCell(const RecordCells& record) {
    webpage::Cell cell = textCell(record, "file");
    if (const Value member = record["member"]; member.state == State::Given) {
        cell.text += " \u00bb ";
        cell.text += member.text;
    }
    return cell;
}

// An empty cell means that the value was not given, which is not the same as "no".
webpage::Cell yesNoCell(const RecordCells& record, std::string_view column) {
    const Value value = record[column];
    return plain(value.state != State::Given ? "" : value.boolean ? "yes" : "no");
}

// The error number alone decides whether the cell has a text; error_text is only added to it.
webpage::Cell errorCell(const RecordCells& record) {
    const Value number = record["error_number"];
    if (number.state != State::Given) {
        return plain("");
    }
    return plain(std::to_string(number.number) + ": " + std::string(record["error_text"].text));
}

webpage::Cell trackIdCell(const RecordCells& record, const ShortTrackIds& trackIds) {
    const Value digest = record["track_sha256"];
    if (digest.state != State::Given) {
        return plain("");
    }
    std::string shortId(trackIds.shortId(digest.text));
    const Value same = record["same_track"];
    // Only a same_track that is given and false earns the mark. Without the comparison the value
    // is not given, and the id stands alone.
    if (same.state == State::Given && !same.boolean) {
        shortId += MISMATCH_MARK;
    }
    return plain(std::move(shortId));
}

webpage::Cell timeCell(const RecordCells& record) {
    const Value time = record["time"];
    if (time.state != State::Given) {
        return plain("");
    }
    webpage::Cell cell = plain(std::string(time.text));
    // A replay cut short after the part the finish test reads still has a time, so the text is
    // shown whatever ok says. The key is set for whole replays only, which keeps the others out of
    // the order by time.
    const Value ok = record["ok"];
    if (ok.state == State::Given && ok.boolean) {
        const auto hundredths = static_cast<std::int64_t>(time.number);
        const Value finished = record["finished"];
        const bool finishedRace = finished.state == State::Given && finished.boolean;
        // A finished 5000 keeps the key 5000, and an unfinished 5000 gets 10005000, so it sorts
        // after every finished time below 10'000'000 hundredths (about 27.8 hours).
        cell.key = finishedRace ? hundredths : UNFINISHED_TIME_KEY + hundredths;
    }
    return cell;
}

// The one value carries both parts of the cell: its text is the colour's name, its number goes to
// the swatch.
webpage::Cell colourCell(const RecordCells& record, std::string_view column) {
    const Value colour = record[column];
    if (colour.state != State::Given) {
        return plain("");
    }
    webpage::Cell cell = plain(std::string(colour.text));
    cell.swatch = static_cast<int>(colour.number);
    return cell;
}

webpage::Cell opponentCell(const RecordCells& record) {
    const Value name = record["opponent_name"];
    // Null and absent differ here: a null name shows "-", while an absent one leaves the cell
    // empty.
    if (name.state == State::Null) {
        return plain("-");
    }
    return plain(name.state == State::Given ? std::string(name.text) : std::string());
}

webpage::Cell savedAsCell(const RecordCells& record) {
    const Value saved = record["saved_as"];
    if (saved.state == State::Null) {
        return plain("not saved");
    }
    return plain(saved.state == State::Given ? std::string(saved.text) : std::string());
}

webpage::Page listingPage(const CollectedRecords& records, const CellLayout& layout,
                          const ShortTrackIds& trackIds, std::string title, std::string generator) {
    webpage::Section table;
    // The pointers lead into the constant LISTING_COLUMNS, so they stay valid in the row source
    // after this function returns.
    std::vector<const PageColumn*> shown;
    for (const PageColumn& column : LISTING_COLUMNS) {
        // A column whose needs names a record column is left out when the layout lacks that one,
        // so that the page has no column that is empty throughout for an option not used.
        if (column.needs.empty() || layout.find(column.needs)) {
            shown.push_back(&column);
            table.columns.push_back({.heading = std::string(column.heading),
                                     .sort = column.sort,
                                     .searched = column.searched});
        }
    }
    RecordCells record(layout);
    std::size_t notWhole = 0;
    // The summary needs the count before any row is made, so every record is read once here and
    // again when its row is written.
    for (std::size_t i = 0; i < records.size(); ++i) {
        record.read(records[i]);
        const Value ok = record["ok"];
        // A record whose ok is not given counts as not whole, just as a false one does.
        notWhole += ok.state == State::Given && ok.boolean ? 0 : 1;
    }
    // Each row made from its record's cells as the page is written.
    table.rows = webpage::RowSource{
        .count = records.size(),
        .make = [&records, &trackIds, shown = std::move(shown),
                 record = std::move(record)](std::size_t index) mutable {
            // Each call overwrites the one RecordCells held by the lambda, so rows must not be
            // made by two threads at once. The finished row keeps nothing of it but its own cells.
            record.read(records[index]);
            webpage::Row row;
            row.cells.reserve(shown.size());
            for (const PageColumn* column : shown) {
                row.cells.push_back(column->trackId ? trackIdCell(record, trackIds)
                                                    : column->cell(record));
            }
            return row;
        }};
    webpage::Page page{.title = std::move(title),
                       .generator = std::move(generator),
                       .summary = {summaryLine(records.size(), notWhole)},
                       .sections = {}};
    // Moved in afterwards because a braced list would copy the section, its row source included.
    page.sections.push_back(std::move(table));
    return page;
}

} // namespace vrellix::records

// Records to rows: one cell for each column chosen, under its header in words. The tables here
// hold their texts as arrays of characters, not as views, so that the static program has no
// pointer of theirs to relocate at every start-up, the single run's too.
#include "records/records_workbook.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace vrellix::records {
namespace {

// The words of every record field (by its CSV name) and of every column that a board, the
// replays left off or the standings put beside them.
struct HeaderWords {
    char name[20];
    char words[28];
};

constexpr std::array<HeaderWords, 52> HEADER_WORDS = {{
    {"file", "File"},
    {"file_bytes", "File name's bytes"},
    {"member", "Member"},
    {"member_bytes", "Member name's bytes"},
    {"ok", "Read whole"},
    {"error_number", "Error number"},
    {"error_text", "Error"},
    {"size", "Size"},
    {"sha256", "SHA-256"},
    {"layout", "Layout"},
    {"track", "Track"},
    {"track_sha256", "Track's SHA-256"},
    {"same_track", "Same track"},
    {"official", "Official track"},
    {"saved_as", "Saved as"},
    {"frames", "Frames"},
    {"finished", "Finished"},
    {"time", "Time"},
    {"hundredths", "Hundredths"},
    {"player_car_id", "Player's car ID"},
    {"player_car", "Player's car"},
    {"player_gear", "Player's gear"},
    {"player_colour", "Player's colour"},
    {"opponent_number", "Opponent's number"},
    {"opponent_name", "Opponent"},
    {"opponent_car_id", "Opponent's car ID"},
    {"opponent_car", "Opponent's car"},
    {"opponent_gear", "Opponent's gear"},
    {"opponent_colour", "Opponent's colour"},
    {"duplicate_of", "Copy of"},
    {"warnings", "Warnings"},
    {"frames_sha256", "Frames' SHA-256"},
    {"same_frames_as", "Same frames as"},
    // A board's columns.
    {"board_track", "Board's track"},
    {"board_track_sha256", "Board's track SHA-256"},
    {"board_official", "Board's official track"},
    {"board_gear", "Board's gear"},
    {"board_car_id", "Board's car ID"},
    {"rank", "Rank"},
    {"driver", "Driver"},
    {"gap", "Gap"},
    {"attempts", "Attempts"},
    {"marks", "Marks"},
    {"excluded", "Excluded"},
    // The replays left off, and the standings.
    {"round", "Round"},
    {"left_off", "Left off"},
    {"left_off_text", "Why"},
    {"position", "Position"},
    {"change", "Change"},
    {"total", "Total"},
    {"score", "Score"},
    {"dropped", "Dropped"},
}};

// The record fields of each table column (--columns' names, the listing's and the boards'),
// a space between two; a name not here shows no field.
struct ColumnFields {
    char column[10];
    char fields[96];
};

constexpr std::array<ColumnFields, 10> COLUMN_FIELDS = {{
    {"time", "time"},
    {"fin", "finished"},
    {"track", "track"},
    {"track-id", "track_sha256"},
    {"car", "player_car"},
    {"gear", "player_gear"},
    {"colour", "player_colour"},
    {"opponent",
     "opponent_number opponent_name opponent_car_id opponent_car opponent_gear opponent_colour"},
    {"file", "file member"},
    {"error", "ok error_number error_text warnings"},
}};

constexpr std::string_view DRIVER_COLUMN = "driver";

// A column of the sheet: a record's field by its place in the layout, or the driver.
struct RecordsColumn {
    std::size_t field = 0;
    bool driver = false;
};

} // namespace

std::string_view headerWords(std::string_view name) {
    for (const HeaderWords& row : HEADER_WORDS) {
        if (name == row.name) {
            return row.words;
        }
    }
    return name;
}

spreadsheet::Cell workbookCell(ColumnType type, const Value& value) {
    if (value.state != Value::State::Given) {
        return std::monostate{};
    }
    switch (type) {
    case ColumnType::Boolean:
        return spreadsheet::Boolean{value.boolean};
    case ColumnType::Number:
        return spreadsheet::Integer{static_cast<std::int64_t>(value.number)};
    case ColumnType::RaceTime:
        return spreadsheet::RaceTime{.hundredths = static_cast<std::uint32_t>(value.number)};
    default:
        return spreadsheet::Text{std::string(value.text)};
    }
}

spreadsheet::Row workbookRow(const RecordCells& record, const CellLayout& layout) {
    spreadsheet::Row row;
    row.reserve(layout.columns().size());
    for (std::size_t column = 0; column < record.values().size(); ++column) {
        row.push_back(workbookCell(layout.columns()[column].column->type, record.values()[column]));
    }
    return row;
}

std::vector<std::size_t> fieldsOfColumn(std::string_view name, const CellLayout& layout) {
    std::vector<std::size_t> places;
    for (const ColumnFields& row : COLUMN_FIELDS) {
        if (name != row.column) {
            continue;
        }
        std::string_view fields = row.fields;
        while (!fields.empty()) {
            const std::size_t space = fields.find(' ');
            if (const auto place = layout.find(fields.substr(0, space))) {
                places.push_back(*place);
            }
            fields.remove_prefix(space == std::string_view::npos ? fields.size() : space + 1);
        }
    }
    return places;
}

bool isDigestField(std::string_view name) {
    return name == "sha256" || name.ends_with("_sha256");
}

spreadsheet::Sheet recordsSheet(const CollectedRecords& records, const CellLayout& layout,
                                std::span<const std::string> columns, DriverOf driverOf) {
    std::vector<RecordsColumn> shown;
    if (columns.empty()) {
        for (std::size_t field = 0; field < layout.columns().size(); ++field) {
            shown.push_back({.field = field, .driver = false});
            if (driverOf && layout.columns()[field].name == "file") {
                shown.push_back({.field = 0, .driver = true});
            }
        }
    } else {
        for (const std::string& name : columns) {
            if (driverOf && name == DRIVER_COLUMN) {
                shown.push_back({.field = 0, .driver = true});
            }
            for (const std::size_t field : fieldsOfColumn(name, layout)) {
                shown.push_back({.field = field, .driver = false});
            }
        }
    }
    spreadsheet::Sheet sheet{
        .name = std::string(RECORDS_SHEET), .keepsName = true, .header = {}, .rows = {}};
    for (const RecordsColumn& column : shown) {
        const std::string_view name =
            column.driver ? DRIVER_COLUMN : std::string_view(layout.columns()[column.field].name);
        if (isDigestField(name)) {
            sheet.narrow.push_back(sheet.header.size());
        }
        sheet.header.emplace_back(headerWords(name));
    }
    sheet.rows = spreadsheet::RowSource{
        .count = records.size(),
        .make = [&records, &layout, shown = std::move(shown), driverOf = std::move(driverOf),
                 record = RecordCells(layout)](std::size_t index) mutable {
            record.read(records[index]);
            spreadsheet::Row row;
            row.reserve(shown.size());
            for (const RecordsColumn& column : shown) {
                if (column.driver) {
                    const std::optional<std::string_view> driver = driverOf(index);
                    row.push_back(driver
                                      ? spreadsheet::Cell{spreadsheet::Text{std::string(*driver)}}
                                      : spreadsheet::Cell{std::monostate{}});
                } else {
                    row.push_back(workbookCell(layout.columns()[column.field].column->type,
                                               record.values()[column.field]));
                }
            }
            return row;
        }};
    return sheet;
}

} // namespace vrellix::records

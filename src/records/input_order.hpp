// The columns of a record that only the records before it decide (duplicate_of, same_frames_as):
// a worker makes a record's line and cells with their nulls and notes where each null stands;
// the writing thread, the one place that sees the records in input order, fills in the texts.
// Places and texts only: nothing here writes a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vrellix::records {

enum class InputOrderColumn : std::uint8_t { DuplicateOf, SameFramesAs };
inline constexpr std::size_t INPUT_ORDER_COLUMNS = 2;

constexpr std::size_t placeIndex(InputOrderColumn column) {
    return static_cast<std::size_t>(column);
}

// Where a line or a record's cells hold the null of each such column; NOT_OPEN where they hold
// none (a table's row, a column left out, a value that is not null).
inline constexpr std::size_t NOT_OPEN = std::string::npos;
using OpenPlaces = std::array<std::size_t, INPUT_ORDER_COLUMNS>;
inline constexpr OpenPlaces NONE_OPEN = {NOT_OPEN, NOT_OPEN};

// What the writing thread settled for one record: a text for each column, or nothing (it stays
// null).
using FilledTexts = std::array<std::optional<std::string_view>, INPUT_ORDER_COLUMNS>;

// A text to put in place of the null at a place.
struct Fill {
    std::size_t at = NOT_OPEN;
    std::string_view text;
};

// The fills of a record in the order of their places, so that a writer copies the bytes between
// them once; a column without a place or without a text has none. Returns how many there are.
inline std::size_t fillsInOrder(const OpenPlaces& places, const FilledTexts& texts,
                                std::array<Fill, INPUT_ORDER_COLUMNS>& fills) {
    std::size_t count = 0;
    for (std::size_t column = 0; column < INPUT_ORDER_COLUMNS; ++column) {
        if (places[column] != NOT_OPEN && texts[column]) {
            fills[count++] = Fill{.at = places[column], .text = *texts[column]};
        }
    }
    // In order by insertion: there are never more than a few.
    for (std::size_t sorted = 1; sorted < count; ++sorted) {
        for (std::size_t i = sorted; i > 0 && fills.at(i - 1).at > fills.at(i).at; --i) {
            std::swap(fills.at(i - 1), fills.at(i));
        }
    }
    return count;
}

} // namespace vrellix::records

// The listing's records as a results page (webpage/page_model): a plain listing is one table of
// every record, in the order the records were written. Each column of the page is a small
// function of a record's cells, so that other tables of records (boards) can take the same
// cells. Builds the model only, each row as the writer asks for it; the page writer escapes
// every text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/collected_records.hpp"
#include "records/short_track_ids.hpp"
#include "webpage/page_model.hpp"

namespace vrellix::records {

// The Time column's order: finished races by time, then unfinished ones by time, then records
// without a time or not read whole, which have no key (as --sort=time orders them).
inline constexpr std::int64_t UNFINISHED_TIME_KEY = 10'000'000;

// A record's cells as the page's cells.
webpage::Cell textCell(const RecordCells& record, std::string_view column);
webpage::Cell fileCell(const RecordCells& record); // "pack.zip » a.rpl" for an archive's member
webpage::Cell yesNoCell(const RecordCells& record, std::string_view column);
webpage::Cell errorCell(const RecordCells& record); // "100: Replay is cut short"
// The track's short id, "≠" after it when not --track's.
webpage::Cell trackIdCell(const RecordCells& record, const ShortTrackIds& trackIds);
webpage::Cell timeCell(const RecordCells& record);
webpage::Cell colourCell(const RecordCells& record, std::string_view column); // with its swatch
webpage::Cell opponentCell(const RecordCells& record);                        // "-" for none
webpage::Cell savedAsCell(const RecordCells& record);

// The page of a plain listing: one table of every record, under title; generator names the
// program ("vrellix 1.25"). Its rows are made of records, trackIds and layout as it is
// written, which must outlive it.
webpage::Page listingPage(const CollectedRecords& records, const CellLayout& layout,
                          const ShortTrackIds& trackIds, std::string title, std::string generator);

} // namespace vrellix::records

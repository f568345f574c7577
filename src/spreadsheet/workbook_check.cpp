// The ZIP container by its central directory, members inflated with zlib a piece at a time,
// XML by a scan of its tags as the pieces come: enough to tell a whole part from one that lost
// bytes, not a validating parser.
#include "spreadsheet/workbook_check.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace vrellix::spreadsheet {
namespace {

// ZIP keeps its numbers with the low byte first, so this signature stands in the file as the bytes
// 50 4B 05 06, "PK" and then 5 and 6.
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054B50;
constexpr std::uint32_t DIRECTORY_ENTRY = 0x02014B50;
constexpr std::uint32_t LOCAL_HEADER = 0x04034B50;
constexpr std::size_t END_OF_DIRECTORY_BYTES = 22;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 46;
constexpr std::size_t LOCAL_HEADER_BYTES = 30;
// The comment's length is a 16-bit field, so the end record can start at most this far plus its
// own 22 bytes before the end of the file.
constexpr std::size_t MAX_ZIP_COMMENT = 0xFFFF;
constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
// A negative window size tells zlib to expect bare deflate data with no zlib header or checksum,
// which is how ZIP stores members. With 15 instead, inflate would look for a header and fail.
constexpr int RAW_DEFLATE_WINDOW = -15;
constexpr std::size_t PIECE_BYTES = std::size_t{64} * 1024; // read, and inflated, at a time

constexpr std::string_view WORKSHEET_PREFIX = "xl/worksheets/sheet";
constexpr std::string_view XML_DECLARATION = "<?xml "; // libxlsxwriter begins every part so
constexpr std::string_view SHARED_STRINGS = "xl/sharedStrings.xml";
// The leading space makes the match begin at an attribute's name, not in the middle of a longer
// one.
constexpr std::string_view UNIQUE_COUNT = " uniqueCount=\"";

// Low byte first: 34 12 reads as 0x1234. The offset is not checked, so callers must know that both
// bytes are there.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each half is widened to 32 unsigned bits before the shift; a 16-bit value would be promoted
    // to int, and a high half of 0x8000 or more would overflow it.
    return static_cast<std::uint32_t>(u16(bytes, offset)) |
           static_cast<std::uint32_t>(u16(bytes, offset + 2)) << 16;
}

bool isSpace(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// An XML part's tags, scanned as its pieces come: whether they balance and the document ends
// with its root's end tag, and what the checks count (rows, shared strings).
class XmlScan {
public:
    // Pieces may be cut anywhere, even inside a tag, so all progress lives in the fields and not
    // in locals. The first loop only compares the part's opening bytes with the declaration; the
    // second then scans the same bytes again from the start of the piece. Once failed_ is set,
    // nothing clears it.
    void feed(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size() && declarationSeen_ < XML_DECLARATION.size();
             ++at) {
            failed_ = failed_ || piece[at] != XML_DECLARATION[declarationSeen_];
            ++declarationSeen_;
        }
        std::size_t at = 0;
        while (at < piece.size() && !failed_) {
            const char character = piece[at];
            switch (state_) {
            case State::Text: {
                // Without a "<" the whole rest of the piece is text, and at then moves past the
                // end, which stops the loop with the state still Text.
                const std::size_t open = std::min(piece.find('<', at), piece.size());
                noteText(piece.substr(at, open - at));
                if (open < piece.size()) {
                    state_ = State::Open;
                }
                at = open + 1;
                continue;
            }
            case State::Open:
                if (character == '?') {
                    state_ = State::Markup;
                } else if (character == '!') {
                    state_ = State::Bang;
                } else if (character == '<' || character == '>') {
                    failed_ = true; // "<<", or a tag without a name
                } else {
                    // The first character is kept in tag_, so an end tag begins with "/" there,
                    // which endTag relies on.
                    tag_.assign(1, character);
                    state_ = State::Tag;
                }
                break;
            case State::Bang:
                // The state is set before endMarkupAt looks at the same character, so "<!>" closes
                // at once, while a "-" leaves it nothing to do.
                state_ = character == '-' ? State::BangDash : State::Markup;
                endMarkupAt(character);
                break;
            case State::BangDash:
                state_ = character == '-' ? State::Comment : State::Markup;
                // The two dashes that open the comment do not count towards its end, so "<!-->" is
                // still an open comment.
                dashes_ = 0;
                endMarkupAt(character);
                break;
            case State::Markup:
                endMarkupAt(character);
                break;
            case State::Comment:
                // Two or more dashes directly before the ">" close the comment, so "--->" does
                // too. A single ">" inside it does not, and the count starts again after any other
                // character.
                if (character == '>' && dashes_ >= 2) {
                    state_ = State::Text;
                    textAfterLastEnd_ = false;
                }
                dashes_ = character == '-' ? dashes_ + 1 : 0;
                break;
            case State::Tag: {
                // A tag ends at its first ">": libxlsxwriter writes ">" as "&gt;" in attribute
                // values and text alike. (Were it not to, a whole file would fail here, never a
                // broken one pass.)
                const std::size_t end = std::min(piece.find_first_of("<>", at), piece.size());
                // A tag split between pieces is gathered here: "ro" at the end of one and "w r="
                // at the start of the next become "row r=".
                tag_.append(piece.substr(at, end - at));
                if (end < piece.size() && piece[end] == '<') {
                    failed_ = true; // a tag cut short, or joined to the next by lost bytes
                } else if (end < piece.size()) {
                    endTag();
                    state_ = State::Text;
                    textAfterLastEnd_ = false;
                }
                at = end + 1;
                continue;
            }
            }
            ++at;
        }
    }

    // Meaningful only after the last piece. A part cut inside a tag or comment is not in
    // State::Text, one cut between tags still has names in open_, and one with nothing but its
    // declaration has no root.
    bool whole() const {
        return !failed_ && declarationSeen_ >= XML_DECLARATION.size() && state_ == State::Text &&
               rootSeen_ && open_.empty() && !textAfterLastEnd_;
    }
    std::size_t rows() const { return rows_; }
    std::size_t strings() const { return strings_; }
    std::optional<std::size_t> uniqueCount() const { return uniqueCount_; }

private:
    enum class State { Text, Open, Bang, BangDash, Markup, Comment, Tag };

    // Whether anything but white space follows the last ">" so far.
    void noteText(std::string_view text) {
        const std::size_t lastEnd = text.rfind('>');
        if (lastEnd != std::string_view::npos) {
            textAfterLastEnd_ = false;
            text.remove_prefix(lastEnd + 1);
        }
        // The answer is carried from piece to piece until the end of a tag or other markup clears
        // it. Text inside elements is therefore forgotten at the next tag, and only what trails
        // the last one counts; a final line break is allowed.
        textAfterLastEnd_ =
            textAfterLastEnd_ || std::any_of(text.begin(), text.end(),
                                             [](char character) { return !isSpace(character); });
    }

    void endMarkupAt(char character) {
        if (character == '>' && state_ == State::Markup) {
            state_ = State::Text;
            textAfterLastEnd_ = false;
        }
    }

    // Takes the finished tag_: counts it, then checks it against the stack of open elements. For
    // example, row r="1" adds a row and pushes "row", c r="A1"/ leaves the stack alone, and /row
    // must find "row" on top and removes it.
    void endTag() {
        const std::string_view tag = tag_;
        // The space keeps out longer names such as "rowBreaks" and the end tag "/row", so each row
        // counts once, also when it closes itself.
        rows_ += tag.starts_with("row ") ? 1 : 0;
        strings_ += tag == "si" ? 1 : 0;
        if (const std::size_t at = tag.find(UNIQUE_COUNT);
            !uniqueCountSeen_ && at != std::string_view::npos) {
            // Set even when the number cannot be read, so that a later tag cannot supply a count
            // in place of the first one's.
            uniqueCountSeen_ = true;
            uniqueCount_ = numberBefore(tag.substr(at + UNIQUE_COUNT.size()), '"');
        }
        const bool closing = tag.starts_with('/');
        // The length is the position of the name's end less its start. When no delimiter follows,
        // npos less 0 or 1 is still larger than the tag, and substr takes the rest: "/row" gives
        // "row".
        const std::string_view name = tag.substr(
            closing ? 1 : 0, tag.find_first_of(" \t\r\n/", closing ? 1 : 0) - (closing ? 1 : 0));
        // An opening or self-closing tag after the root has closed would be a second root. An
        // empty name comes from a lone "/" or from white space right after the "<".
        if (name.empty() || (!closing && rootSeen_ && open_.empty())) {
            failed_ = true;
            return;
        }
        if (closing) {
            if (open_.empty() || open_.back() != name) {
                failed_ = true;
                return;
            }
            open_.pop_back();
        } else if (!tag.ends_with('/')) {
            open_.emplace_back(name);
        }
        rootSeen_ = true;
    }

    // The decimal number at the start of text, up to end; none for anything else.
    static std::optional<std::size_t> numberBefore(std::string_view text, char end) {
        const std::size_t stop = text.find(end);
        // An empty value gives none rather than zero, so it cannot match a table without strings.
        if (stop == std::string_view::npos || stop == 0) {
            return std::nullopt;
        }
        std::size_t value = 0;
        for (const char digit : text.substr(0, stop)) {
            if (digit < '0' || digit > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::size_t>(digit - '0');
        }
        return value;
    }

    State state_ = State::Text;
    // Bytes of the declaration compared so far; it stops at the declaration's length, so later
    // pieces skip the comparison.
    std::size_t declarationSeen_ = 0;
    bool failed_ = false;
    bool rootSeen_ = false;
    bool textAfterLastEnd_ = false;
    std::size_t dashes_ = 0; // of a comment, just before
    std::string tag_;        // of the tag being read, without its "<" and ">"
    // Names of the elements still open, the root first. They are copies, because tag_ is
    // overwritten by the next tag.
    std::vector<std::string> open_;
    std::size_t rows_ = 0;
    std::size_t strings_ = 0;
    bool uniqueCountSeen_ = false;
    std::optional<std::size_t> uniqueCount_;
};

// One member of the container, where its entries say it is.
struct Member {
    std::string name;
    std::uint16_t method = 0;
    // The checksum and both sizes are taken from the central directory, since a local header may
    // leave them zero and put them after the data.
    std::uint32_t crc = 0;
    std::uint64_t data = 0; // the offset of its bytes in the file
    std::uint32_t packed = 0;
    std::uint32_t size = 0;
};

// Room for the pieces read and inflated, made once for every member.
struct Buffers {
    // Each piece overwrites the one before, so whoever takes a piece must be done with it before
    // returning.
    std::vector<std::uint8_t> in = std::vector<std::uint8_t>(PIECE_BYTES);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(PIECE_BYTES);
};

// The member's bytes, each piece to take as it is inflated; false when they cannot all be read
// or inflated.
template <typename Take>
bool readMember(const Member& member, const ReadAt& readAt, Buffers& buffers, Take take) {
    // The caller has already checked that the packed bytes lie inside the file. A stored member is
    // handed on as read: 150000 bytes come as pieces of 65536, 65536 and 18928.
    std::uint64_t offset = member.data;
    std::uint64_t left = member.packed;
    if (member.method == STORED) {
        while (left > 0) {
            const auto piece =
                std::span(buffers.in).first(std::min<std::size_t>(PIECE_BYTES, left));
            if (!readAt(offset, piece)) {
                return false;
            }
            take(piece);
            offset += piece.size();
            left -= piece.size();
        }
        return true;
    }
    if (member.method != DEFLATED) {
        return false;
    }
    // Zeroed fields make zlib use its own allocator and start without input.
    z_stream stream{};
    if (inflateInit2(&stream, RAW_DEFLATE_WINDOW) != Z_OK) {
        return false;
    }
    bool ended = false;
    bool failed = false;
    while (!ended && !failed) {
        // New input is read only when the old is used up, because next_in points into the same
        // buffer and a refill would overwrite bytes not yet inflated.
        if (stream.avail_in == 0 && left > 0) {
            const auto piece =
                std::span(buffers.in).first(std::min<std::size_t>(PIECE_BYTES, left));
            if (!readAt(offset, piece)) {
                failed = true;
                // Leaves the loop instead of returning, so that inflateEnd still frees zlib's
                // state.
                break;
            }
            offset += piece.size();
            left -= piece.size();
            stream.next_in = piece.data();
            stream.avail_in = static_cast<uInt>(piece.size());
        }
        // The whole output buffer is offered each turn, as take has already had what the last turn
        // made. One piece of input may need many turns.
        stream.next_out = buffers.out.data();
        stream.avail_out = static_cast<uInt>(buffers.out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = buffers.out.size() - stream.avail_out;
        take(std::span<const std::uint8_t>(buffers.out).first(made));
        ended = result == Z_STREAM_END;
        // Z_BUF_ERROR: no progress was possible, which is an end cut short once nothing is left.
        failed = (result != Z_OK && !ended && result != Z_BUF_ERROR) ||
                 (result == Z_BUF_ERROR && stream.avail_in == 0 && left == 0);
    }
    inflateEnd(&stream);
    return ended && !failed;
}

// Reads the member once, feeding its checksum, its size and, for XML, its scan from the same
// pieces, then judges the results. It also marks in sheetSeen which worksheet it met, for the
// caller's final check.
bool memberIsWhole(const Member& member, const ReadAt& readAt, Buffers& buffers,
                   const std::vector<std::size_t>& rowsPerSheet, std::vector<bool>& sheetSeen) {
    const std::string_view name = member.name;
    const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
    XmlScan scan;
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    const bool read = readMember(member, readAt, buffers, [&](std::span<const std::uint8_t> piece) {
        crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        size += piece.size();
        if (xml) {
            scan.feed({reinterpret_cast<const char*>(piece.data()), piece.size()});
        }
    });
    // These prove only that the member agrees with its own record. A part that lost its end before
    // it was packed still passes here, which is why the XML is scanned as well.
    if (!read || size != member.size || crc != member.crc) {
        return false;
    }
    if (!xml) {
        return true;
    }
    if (!scan.whole()) {
        return false;
    }
    if (name == SHARED_STRINGS) {
        // A missing or unreadable count fails too; a table that announces 3 strings but holds 2 is
        // refused.
        return scan.uniqueCount() && *scan.uniqueCount() == scan.strings();
    }
    if (name.starts_with(WORKSHEET_PREFIX)) {
        // The 4 is the length of ".xml". The name has the prefix and one of the two endings, which
        // cannot overlap, so the subtraction does not wrap.
        const std::string_view digits =
            name.substr(WORKSHEET_PREFIX.size(), name.size() - WORKSHEET_PREFIX.size() - 4);
        std::size_t number = 0;
        for (const char digit : digits) {
            // Comparing the number before each further digit stops it from overflowing on a long
            // name: with 3 sheets, "42" is refused at its second digit.
            if (digit < '0' || digit > '9' || number > rowsPerSheet.size()) {
                return false;
            }
            number = number * 10 + static_cast<std::size_t>(digit - '0');
        }
        // Zero also stands for a name without digits. A sheet beyond the expected ones makes the
        // workbook fail.
        if (number == 0 || number > rowsPerSheet.size()) {
            return false;
        }
        const std::size_t index = number - 1;
        sheetSeen[index] = true;
        return scan.rows() == rowsPerSheet[index];
    }
    return true;
}

} // namespace

bool isWholeWorkbook(std::uint64_t fileSize, const ReadAt& readAt,
                     const std::vector<std::size_t>& rowsPerSheet) {
    // Besides refusing files too short for the record, this keeps the subtraction that starts the
    // search below from wrapping.
    if (fileSize < END_OF_DIRECTORY_BYTES) {
        return false;
    }
    // The end of the directory, within its comment's reach of the end of the file.
    std::vector<std::uint8_t> tail(
        std::min<std::uint64_t>(fileSize, END_OF_DIRECTORY_BYTES + MAX_ZIP_COMMENT));
    // At most 65557 bytes are read, the record and its longest comment; a smaller file is read
    // from offset 0.
    if (!readAt(fileSize - tail.size(), tail)) {
        return false;
    }
    std::optional<std::size_t> end;
    // Searches backwards from the last place the record fits, where it is when there is no
    // comment. As at is unsigned, zero is tested inside the loop, before it is lowered.
    for (std::size_t at = tail.size() - END_OF_DIRECTORY_BYTES;; --at) {
        if (u32(tail, at) == END_OF_DIRECTORY) {
            end = at;
            break;
        }
        if (at == 0) {
            break;
        }
    }
    if (!end) {
        return false;
    }
    const std::uint16_t entries = u16(tail, *end + 10);
    const std::uint32_t directorySize = u32(tail, *end + 12);
    const std::uint32_t directoryAt = u32(tail, *end + 16);
    // Written as a subtraction because the sum of two 32-bit values could wrap: 0xFFFFFFF0 plus
    // 0x20 gives 0x10. It also keeps the allocation below no larger than the file.
    if (directoryAt > fileSize || directorySize > fileSize - directoryAt) {
        return false;
    }
    std::vector<std::uint8_t> directory(directorySize);
    if (!readAt(directoryAt, directory)) {
        return false;
    }
    const auto has = [&directory](std::size_t offset, std::size_t size) {
        // Must be asked before reading from the directory, as u16 and u32 do not check; an offset
        // past the end gives false.
        return offset <= directory.size() && size <= directory.size() - offset;
    };
    Buffers buffers;
    std::vector<bool> sheetSeen(rowsPerSheet.size(), false);
    std::size_t entry = 0;
    for (std::uint16_t index = 0; index < entries; ++index) {
        if (!has(entry, DIRECTORY_ENTRY_BYTES) || u32(directory, entry) != DIRECTORY_ENTRY) {
            return false;
        }
        Member member{.name = {},
                      .method = u16(directory, entry + 10),
                      .crc = u32(directory, entry + 16),
                      .data = 0,
                      .packed = u32(directory, entry + 20),
                      .size = u32(directory, entry + 24)};
        // Name, extra field and comment follow the fixed 46 bytes, each with its own length, and
        // all three must be skipped to reach the next entry.
        const std::size_t nameBytes = u16(directory, entry + 28);
        const std::size_t skipped =
            nameBytes + u16(directory, entry + 30) + u16(directory, entry + 32);
        const std::uint64_t local = u32(directory, entry + 42);
        if (!has(entry + DIRECTORY_ENTRY_BYTES, nameBytes)) {
            return false;
        }
        const auto name = std::span(directory).subspan(entry + DIRECTORY_ENTRY_BYTES, nameBytes);
        member.name.assign(name.begin(), name.end());
        std::array<std::uint8_t, LOCAL_HEADER_BYTES> header{};
        // The order matters: the header is read only once it is known to fit, and its signature is
        // looked at only once it has been read.
        if (local > fileSize || LOCAL_HEADER_BYTES > fileSize - local || !readAt(local, header) ||
            u32(header, 0) != LOCAL_HEADER) {
            return false;
        }
        // The lengths come from the local header because its extra field may differ from the
        // directory's. A header at 100 with an 11-byte name and no extra field puts the data at
        // 141.
        member.data = local + LOCAL_HEADER_BYTES + u16(header, 26) + u16(header, 28);
        if (member.data > fileSize || member.packed > fileSize - member.data ||
            !memberIsWhole(member, readAt, buffers, rowsPerSheet, sheetSeen)) {
            return false;
        }
        // With an 11-byte name and neither extra field nor comment, the next entry starts 57 bytes
        // on; the top of the loop checks that it is there.
        entry += DIRECTORY_ENTRY_BYTES + skipped;
    }
    // Catches a worksheet that is missing altogether, which no check of a single member would
    // notice. With no sheets expected this is true.
    return std::all_of(sheetSeen.begin(), sheetSeen.end(), [](bool seen) { return seen; });
}

bool isWholeWorkbook(std::span<const std::uint8_t> file,
                     const std::vector<std::size_t>& rowsPerSheet) {
    return isWholeWorkbook(
        file.size(),
        [file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            // Compares by subtraction so that a large offset cannot wrap, and keeps the copy
            // inside the file. The lambda holds a view, so the caller's bytes must stay alive
            // during the call.
            if (offset > file.size() || bytes.size() > file.size() - offset) {
                return false;
            }
            std::memcpy(bytes.data(), file.data() + offset, bytes.size());
            return true;
        },
        rowsPerSheet);
}

} // namespace vrellix::spreadsheet

// The ZIP container by its central directory, members inflated with zlib, XML by a scan of its
// tags: enough to tell a whole part from one that lost bytes, not a validating parser.
#include "spreadsheet/workbook_check.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

namespace vrellix::spreadsheet {
namespace {

// Decides whether a workbook's bytes are complete by following the ZIP structure from its end.
// isWholeWorkbook finds the end record, walks the central directory, and for each entry locates
// the packed data, has it unpacked and checked by inflated, and passes the content to
// memberIsWhole. That function checks XML structure and the string and row counts, and marks the
// sheets it meets in sheetSeen. The first mismatch ends the walk with false; after the last entry,
// every expected sheet must have been marked.
constexpr std::uint32_t END_OF_DIRECTORY = 0x06054B50;
constexpr std::uint32_t DIRECTORY_ENTRY = 0x02014B50;
constexpr std::uint32_t LOCAL_HEADER = 0x04034B50;
constexpr std::size_t END_OF_DIRECTORY_BYTES = 22;
constexpr std::size_t DIRECTORY_ENTRY_BYTES = 46;
constexpr std::size_t LOCAL_HEADER_BYTES = 30;
constexpr std::size_t MAX_ZIP_COMMENT = 0xFFFF;
constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
constexpr int RAW_DEFLATE_WINDOW = -15;

constexpr std::string_view WORKSHEET_PREFIX = "xl/worksheets/sheet";
constexpr std::string_view XML_DECLARATION = "<?xml "; // libxlsxwriter begins every part so
constexpr std::string_view SHARED_STRINGS = "xl/sharedStrings.xml";

class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t offset, std::size_t size) const {
        // Subtracting from the size instead of adding to the offset avoids overflow with large
        // values from the file. With 100 bytes, offset 90 and size 20, 20 is compared with 10 and
        // refused.
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::uint16_t u16(std::size_t offset) const {
        // Little-endian, low byte first: 0x50 0x4B gives 0x4B50. There is no range check here, so
        // callers must make sure the bytes exist, by has or by an earlier size test.
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(u16(offset)) | static_cast<std::uint32_t>(u16(offset + 2))
                                                             << 16;
    }
    std::span<const std::uint8_t> span(std::size_t offset, std::size_t size) const {
        return bytes_.subspan(offset, size);
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

std::optional<std::string> inflated(std::span<const std::uint8_t> data, std::uint16_t method,
                                    std::uint32_t size, std::uint32_t crc) {
    std::string out(size, '\0');
    if (method == STORED) {
        if (data.size() != size) {
            return std::nullopt;
        }
        out.assign(data.begin(), data.end());
    } else if (method == DEFLATED) {
        z_stream stream{};
        // The negative window size tells zlib to expect a raw deflate stream without zlib's header
        // and checksum, which is how ZIP stores it. The CRC is therefore compared separately
        // below.
        if (inflateInit2(&stream, RAW_DEFLATE_WINDOW) != Z_OK) {
            return std::nullopt;
        }
        stream.next_in = const_cast<Bytef*>(data.data()); // zlib's API; it only reads
        stream.avail_in = static_cast<uInt>(data.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_FINISH);
        // The output buffer has exactly the recorded size. Longer content cannot reach
        // Z_STREAM_END, and shorter content leaves total_out below size, so both fail. The result
        // is kept first so that inflateEnd runs in either case.
        const bool whole = result == Z_STREAM_END && stream.total_out == size;
        inflateEnd(&stream);
        if (!whole) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    const auto* start = reinterpret_cast<const Bytef*>(out.data());
    if (crc32(crc32(0, nullptr, 0), start, static_cast<uInt>(out.size())) != crc) {
        return std::nullopt;
    }
    return out;
}

// The tags balance and the document ends with its root's end tag.
bool isWellFormed(std::string_view xml) {
    // A stack of the elements still open. The names are views into xml, so nothing is copied.
    std::vector<std::string_view> open;
    bool rootSeen = false;
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        if (xml.substr(at, 2) == "<?" || xml.substr(at, 2) == "<!") {
            // A comment may contain ">", so it is skipped up to "-->"; other markup of this kind
            // ends at its first ">".
            const std::string_view end = xml.substr(at, 4) == "<!--" ? "-->" : ">";
            at = xml.find(end, at);
            if (at == std::string_view::npos) {
                return false;
            }
            at += end.size();
            continue;
        }
        // A tag ends at its first ">": libxlsxwriter writes ">" as "&gt;" in attribute values
        // and text alike. (Were it not to, a whole file would fail here, never a broken one
        // pass.)
        const std::size_t end = xml.find_first_of("<>", at + 1);
        // Searching for either bracket catches a lost end: in <c r="A1"<v> the next bracket found
        // is "<", so the tag is refused.
        if (end == std::string_view::npos || xml[end] != '>') {
            return false; // a tag cut short, or joined to the next by lost bytes
        }
        const std::string_view tag = xml.substr(at + 1, end - at - 1);
        const bool closing = tag.starts_with('/');
        // For "row r="1"" the name stops at the space, and for "v/" at the slash. With "/row"
        // nothing is found, and the huge length that results is clamped by substr to the end,
        // giving "row".
        const std::string_view name = tag.substr(
            closing ? 1 : 0, tag.find_first_of(" \t\r\n/", closing ? 1 : 0) - (closing ? 1 : 0));
        // An opening tag after the root has closed would start a second root.
        if (name.empty() || (!closing && rootSeen && open.empty())) {
            return false;
        }
        if (closing) {
            if (open.empty() || open.back() != name) {
                return false;
            }
            open.pop_back();
        } else if (!tag.ends_with('/')) {
            open.push_back(name);
        }
        rootSeen = true;
        at = end + 1;
    }
    // Only white space may follow the last ">", so stray text after the root's end fails.
    return rootSeen && open.empty() &&
           xml.find_first_not_of(" \t\r\n", xml.rfind('>') + 1) == std::string_view::npos;
}

std::size_t countOf(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// The number in name="N" of the first tag of xml, if any.
std::optional<std::size_t> attributeNumber(std::string_view xml, std::string_view name) {
    // The leading space keeps the key from matching the tail of a longer attribute name.
    std::string key = " ";
    key += name;
    key += "=\"";
    const std::size_t at = xml.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (std::size_t i = at + key.size(); i < xml.size() && xml[i] != '"'; ++i) {
        if (xml[i] < '0' || xml[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::size_t>(xml[i] - '0');
    }
    return value;
}

bool memberIsWhole(std::string_view name, std::string_view content,
                   const std::vector<std::size_t>& rowsPerSheet, std::vector<bool>& sheetSeen) {
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) {
        return true;
    }
    if (!content.starts_with(XML_DECLARATION) || !isWellFormed(content)) {
        return false;
    }
    if (name == SHARED_STRINGS) {
        // A missing or non-numeric uniqueCount fails too, as the optional is then empty.
        const auto unique = attributeNumber(content, "uniqueCount");
        return unique && *unique == countOf(content, "<si>");
    }
    if (name.starts_with(WORKSHEET_PREFIX)) {
        // The 4 is the length of ".xml": "xl/worksheets/sheet12.xml" has 25 characters, less 19
        // for the prefix and 4, which leaves "12".
        const std::string_view digits =
            name.substr(WORKSHEET_PREFIX.size(), name.size() - WORKSHEET_PREFIX.size() - 4);
        std::size_t number = 0;
        for (const char digit : digits) {
            // Testing number before it is multiplied keeps a long run of digits from overflowing:
            // with 3 sheets, "999" stops at its second digit.
            if (digit < '0' || digit > '9' || number > rowsPerSheet.size()) {
                return false;
            }
            number = number * 10 + static_cast<std::size_t>(digit - '0');
        }
        // A name without digits leaves number at 0 and is refused here, which also protects the
        // subtraction below.
        if (number == 0 || number > rowsPerSheet.size()) {
            return false;
        }
        const std::size_t index = number - 1;
        sheetSeen[index] = true;
        // The space after "<row" keeps longer element names that begin the same way out of the
        // count.
        return countOf(content, "<row ") == rowsPerSheet[index];
    }
    return true;
}

} // namespace

bool isWholeWorkbook(std::span<const std::uint8_t> file,
                     const std::vector<std::size_t>& rowsPerSheet) {
    const Bytes bytes(file);
    // Without this test the subtraction for last would wrap around.
    if (bytes.size() < END_OF_DIRECTORY_BYTES) {
        return false;
    }
    std::optional<std::size_t> end;
    const std::size_t last = bytes.size() - END_OF_DIRECTORY_BYTES;
    // The end record may be followed by a comment of up to 65535 bytes, so the search runs
    // backwards from the last place the record fits. Each position tried leaves 22 bytes, enough
    // for the fields read below.
    for (std::size_t back = 0; back <= MAX_ZIP_COMMENT && back <= last; ++back) {
        if (bytes.u32(last - back) == END_OF_DIRECTORY) {
            end = last - back;
            break;
        }
    }
    if (!end) {
        return false;
    }
    const std::uint16_t entries = bytes.u16(*end + 10);
    std::size_t entry = bytes.u32(*end + 16);
    std::vector<bool> sheetSeen(rowsPerSheet.size(), false);
    for (std::uint16_t index = 0; index < entries; ++index) {
        if (!bytes.has(entry, DIRECTORY_ENTRY_BYTES) || bytes.u32(entry) != DIRECTORY_ENTRY) {
            return false;
        }
        const std::uint16_t method = bytes.u16(entry + 10);
        const std::uint32_t crc = bytes.u32(entry + 16);
        const std::uint32_t packed = bytes.u32(entry + 20);
        const std::uint32_t size = bytes.u32(entry + 24);
        const std::size_t nameBytes = bytes.u16(entry + 28);
        // Name, extra field and comment follow the fixed 46 bytes: with an 18-byte name and
        // nothing else, the next entry starts 64 bytes on.
        const std::size_t skipped = nameBytes + bytes.u16(entry + 30) + bytes.u16(entry + 32);
        const std::size_t local = bytes.u32(entry + 42);
        if (!bytes.has(entry + DIRECTORY_ENTRY_BYTES, nameBytes) ||
            !bytes.has(local, LOCAL_HEADER_BYTES) || bytes.u32(local) != LOCAL_HEADER) {
            return false;
        }
        const auto nameSpan = bytes.span(entry + DIRECTORY_ENTRY_BYTES, nameBytes);
        const std::string name(nameSpan.begin(), nameSpan.end());
        // The local header has its own name and extra lengths, and the extra field may differ from
        // the directory's, so the data's start is computed from these.
        const std::size_t data =
            local + LOCAL_HEADER_BYTES + bytes.u16(local + 26) + bytes.u16(local + 28);
        if (!bytes.has(data, packed)) {
            return false;
        }
        const auto content = inflated(bytes.span(data, packed), method, size, crc);
        if (!content || !memberIsWhole(name, *content, rowsPerSheet, sheetSeen)) {
            return false;
        }
        entry += DIRECTORY_ENTRY_BYTES + skipped;
    }
    // A sheet absent from the directory causes no mismatch in the loop above, so it is caught only
    // here.
    for (const bool seen : sheetSeen) {
        if (!seen) {
            return false;
        }
    }
    return true;
}

} // namespace vrellix::spreadsheet

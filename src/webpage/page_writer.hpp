// The HTML document of a results page, from its model: one self-contained file that needs
// nothing from anywhere, reads completely without scripts, and runs no text of a replay. It is
// written in pieces as its rows are made, so that a page of many rows is never held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "webpage/page_model.hpp"

namespace vrellix::webpage {

struct WrittenPage {
    std::string document; // empty when error is not 0
    int error = 0;        // the system error number of why the page's hashes could not be made
};

WrittenPage writePage(const Page& page);

// Where the document goes, piece by piece, in order: false when a piece could not be taken,
// which ends the writing there (the sink knows why).
using PageSink = std::function<bool(std::string_view piece)>;

// About this many bytes a piece: few calls of the sink, and little held at once.
inline constexpr std::size_t PAGE_PIECE_BYTES = std::size_t{64} * 1024;

struct PageEnd {
    int error = 0;        // as WrittenPage's: nothing was given to the sink
    bool refused = false; // the sink refused a piece
};

PageEnd writePage(const Page& page, const PageSink& sink);

// The Content-Security-Policy source of a text: 'sha256-' and its digest in base64.
struct PolicyHash {
    std::string source;
    int error = 0;
};
PolicyHash policyHash(std::string_view text);

} // namespace vrellix::webpage

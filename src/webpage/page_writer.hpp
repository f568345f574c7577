// The whole HTML document of a results page, from its model: one self-contained file that needs
// nothing from anywhere, reads completely without scripts, and runs no text of a replay.
#pragma once

#include <string>
#include <string_view>

#include "webpage/page_model.hpp"

namespace vrellix::webpage {

struct WrittenPage {
    std::string document; // empty when error is not 0
    int error = 0;        // the system error number of why the page's hashes could not be made
};

WrittenPage writePage(const Page& page);

// The Content-Security-Policy source of a text: 'sha256-' and its digest in base64.
struct PolicyHash {
    std::string source;
    int error = 0;
};
PolicyHash policyHash(std::string_view text);

} // namespace vrellix::webpage

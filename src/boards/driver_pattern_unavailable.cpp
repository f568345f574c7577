// --driver's regular expression where the build has no PCRE2 (the Windows cross build): the
// pattern form is a usage error that says so.
#include "boards/driver_names.hpp"

namespace vrellix::boards {

class DriverPattern {};

bool driverPatternsAvailable() {
    return false;
}

CompiledPattern compileDriverPattern(std::string_view /*expression*/) {
    return {.pattern = nullptr,
            .problem = "'--driver=/REGEX/' is not available in this build: it has no regular "
                       "expressions; use '--driver=folder' or '--driver=file'"};
}

Capture firstCapture(const DriverPattern& /*pattern*/, std::string_view /*text*/) {
    return {};
}

} // namespace vrellix::boards

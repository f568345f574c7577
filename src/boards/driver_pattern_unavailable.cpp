// --driver's regular expression where the build has no PCRE2 (the Windows cross build): the
// pattern form is a usage error that says so.
#include <string>

#include "boards/driver_names.hpp"

namespace vrellix::boards {

class DriverPattern {};

bool driverPatternsAvailable() {
    return false;
}

CompiledPattern compileDriverPattern(std::string_view /*expression*/, std::string_view option) {
    const std::string form = option == "'--driver'" ? std::string("'--driver=/REGEX/'")
                                                    : "the /REGEX/ form of " + std::string(option);
    return {.pattern = nullptr,
            .problem = form + " is not available in this build: it has no regular expressions; "
                              "use folder, top or file"};
}

std::optional<std::string> firstCapture(const DriverPattern& /*pattern*/,
                                        std::string_view /*text*/) {
    return std::nullopt;
}

} // namespace vrellix::boards

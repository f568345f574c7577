// Folding by utf8proc: canonical decomposition, the marks stripped, the case folded. It has no
// start-up code and its tables hold no pointers, so linked into the static program it costs a
// single-replay run nothing.
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "boards/name_folding.hpp"

namespace vrellix::boards {
namespace {

struct FreeMapped {
    void operator()(utf8proc_uint8_t* text) const { std::free(text); } // NOLINT: utf8proc's malloc
};

} // namespace

std::string foldedName(std::string_view name) {
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t size =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                     static_cast<utf8proc_ssize_t>(name.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK |
                                                    UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
    const std::unique_ptr<utf8proc_uint8_t, FreeMapped> owned(mapped);
    if (size < 0 || mapped == nullptr) {
        return std::string(name); // no UTF-8: only the same bytes are the same name
    }
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
}

} // namespace vrellix::boards

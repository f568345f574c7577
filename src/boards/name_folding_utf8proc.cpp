// Folding by utf8proc: canonical decomposition, the marks stripped, the case folded. Linked into
// the static program, which costs a single-replay run nothing (no start-up code, tables without
// pointers); the dynamically linked program loads the library when it first folds a name
// (VRELLIX_LOAD_UTF8PROC), so that its loader does not load it at every start, and folds the
// letter case of ASCII alone should the library not be there.
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#ifdef VRELLIX_LOAD_UTF8PROC
#include <dlfcn.h>
#endif

#include "boards/name_folding.hpp"

namespace vrellix::boards {
namespace {

using MapCall = decltype(&utf8proc_map);

#ifdef VRELLIX_LOAD_UTF8PROC
constexpr const char* UTF8PROC_LIBRARY = "libutf8proc.so.2";

MapCall loadMap() {
    void* library = dlopen(UTF8PROC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<MapCall>(dlsym(library, "utf8proc_map"));
}

MapCall mapCall() {
    static const MapCall LOADED = loadMap();
    return LOADED;
}
#else
MapCall mapCall() {
    return &utf8proc_map;
}
#endif

struct FreeMapped {
    void operator()(utf8proc_uint8_t* text) const { std::free(text); } // NOLINT: utf8proc's malloc
};

std::string asciiFolded(std::string_view name) {
    std::string folded(name);
    for (char& character : folded) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return folded;
}

} // namespace

std::string foldedName(std::string_view name) {
    const MapCall map = mapCall();
    if (map == nullptr) {
        return asciiFolded(name);
    }
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t size =
        map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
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

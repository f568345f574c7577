// The checked calls of files: a few lines each, the failure placed at the caller's site.
#include "app/checked_calls.hpp"

namespace vrellix {
namespace {

using Site = std::source_location;

void check(std::optional<Failure> failure, const Site& site) {
    if (failure) {
        failure->site = site;
        failWith(*failure);
    }
}

} // namespace

InputFile openForReading(const std::string& name, const Site& site) {
    const OpenResult opened = openInputFile(name);
    check(opened.error, site);
    return opened.file;
}

std::size_t readSome(InputFile file, std::span<std::uint8_t> buffer, const Site& site) {
    const ReadResult got = readInput(file, buffer);
    check(got.error, site);
    return got.size;
}

void closeFile(InputFile file, const Site& site) {
    check(closeInput(file), site);
}

} // namespace vrellix

// The archive library made ready: the start-up functions of its libraries that the static build
// takes out of the program's start-up (see cmake/LibArchive.cmake) run once, at the first call.
// readArchiveMembers calls it itself; anything else that calls libarchive calls it first.
#pragma once

namespace vrellix::archive {

void startArchiveLibrary();

} // namespace vrellix::archive

// Letters for the name of a file or folder the program creates new (a temporary file beside its
// target, the workbook's scratch folder). Windows only; POSIX has mkstemp and mkdtemp.
#pragma once

#include <string>

namespace vrellix {

// Six letters, different at every call of a run and from run to run. Not for secrecy: the
// caller creates the name new, so a name someone guessed costs one more attempt and nothing else.
std::wstring uniqueLetters();

} // namespace vrellix

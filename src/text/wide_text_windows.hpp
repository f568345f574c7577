// The UTF-16 form of the UTF-8 text the rest of the program uses, for the wide Windows API.
#pragma once

#include <string>
#include <string_view>

namespace vrellix {

// UTF-8 to UTF-16 and back. Unpaired surrogates, which Windows allows in file names, survive the
// round trip (as three-byte sequences); each part that is no UTF-8 becomes one U+FFFD, as in the
// listing's records.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

} // namespace vrellix

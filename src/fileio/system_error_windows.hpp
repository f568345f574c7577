// How a failed Windows call becomes an error number of the failure convention, and the UTF-16
// form of the UTF-8 text the rest of the program uses.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace vrellix {

enum class Operation { Read, Write, Other };

// GetLastError's number, except: the device-level errors 19-31 (write-protected through general
// failure) take the 150 range, and a full disk on a write is 101.
int errorNumberFor(std::uint32_t lastError, Operation operation);

// Ends the run for a call that failed with lastError.
[[noreturn]] void failSystemCall(std::uint32_t lastError, Operation operation,
                                 const std::source_location& site);

// Ends the run for the call that just failed, with GetLastError's number.
[[noreturn]] void failLastSystemCall(Operation operation, const std::source_location& site);

// UTF-8 to UTF-16 and back. Unpaired surrogates, which Windows allows in file names, survive the
// round trip (as three-byte sequences); a byte that is no UTF-8 becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);

} // namespace vrellix

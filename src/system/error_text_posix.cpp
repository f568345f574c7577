// The system's error texts on POSIX.
#include <array>
#include <cstring>

#include "system/error_text.hpp"

namespace vrellix {

std::string systemErrorText(int number) {
    // The GNU strerror_r returns its text, which need not be the buffer.
    std::array<char, 256> buffer{};
    return strerror_r(number, buffer.data(), buffer.size());
}

} // namespace vrellix

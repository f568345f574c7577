// --driver's regular expression by PCRE2 (8-bit, UTF with invalid bytes allowed, as a path may
// hold any bytes). Compiled once when the listing starts; each match has its own match data,
// so that workers match at once.
#include <memory>

// Compiles the driver expression once into a shared DriverPattern and runs it against paths.
// compileDriverPattern accepts only an expression with a capture group, which is what firstCapture
// later reads from the match. The compiled code is only read while matching, and what a match
// writes goes to data local to the call. The width has to be defined before pcre2.h is included,
// as the header uses it to map the plain names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "boards/driver_names.hpp"

namespace vrellix::boards {

// Owns the compiled code and frees it once, when the last rule that shares it goes. Copying is
// deleted because two owners would free the same code twice.
class DriverPattern {
public:
    explicit DriverPattern(pcre2_code* code) : code_(code) {}
    DriverPattern(const DriverPattern&) = delete;
    DriverPattern& operator=(const DriverPattern&) = delete;
    ~DriverPattern() { pcre2_code_free(code_); }

    const pcre2_code* code() const { return code_; }

private:
    pcre2_code* code_;
};

namespace {

constexpr std::size_t MESSAGE_ROOM = 256;

// PCRE2's memory has to go back through its own function; as a deleter this covers each early
// return of firstCapture.
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string errorMessage(int code) {
    std::string message(MESSAGE_ROOM, '\0');
    const int length = pcre2_get_error_message(code, reinterpret_cast<PCRE2_UCHAR*>(message.data()),
                                               message.size());
    // The length leaves out the closing zero and is negative on an error, which gives an empty
    // message.
    message.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return message;
}

} // namespace

bool driverPatternsAvailable() {
    return true;
}

CompiledPattern compileDriverPattern(std::string_view expression, std::string_view option) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                      PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset, nullptr);
    const std::string quoted = "'/" + std::string(expression) + "/'";
    if (code == nullptr) {
        // The offset counts bytes of the expression: "(a" breaks at offset 2, after '(a'.
        return {.pattern = nullptr,
                .problem = "the pattern " + quoted + " of " + std::string(option) +
                           " breaks at offset " + std::to_string(errorOffset) + " (after '" +
                           std::string(expression.substr(0, errorOffset)) +
                           "'): " + errorMessage(errorCode)};
    }
    // Ownership is taken before the groups are counted, so that the return for a missing group
    // frees the code.
    auto pattern = std::make_shared<const DriverPattern>(code);
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    // Groups written (?:...) do not count, so "(?:a)b" is refused here.
    if (groups == 0) {
        return {.pattern = nullptr,
                .problem = "the pattern " + quoted + " of " + std::string(option) +
                           " has no capture group for the driver's name"};
    }
    return {.pattern = std::move(pattern), .problem = {}};
}

Capture firstCapture(const DriverPattern& pattern, std::string_view text) {
    // Sized from the pattern, so there is room for the offsets of each group.
    const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(pattern.code(), nullptr));
    if (!data) {
        return {};
    }
    // Within PCRE2's own limits of steps, of backtracking depth and of the memory for it.
    const int matched = pcre2_match(pattern.code(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                    text.size(), 0, 0, data.get(), nullptr);
    if (matched == PCRE2_ERROR_MATCHLIMIT || matched == PCRE2_ERROR_DEPTHLIMIT ||
        matched == PCRE2_ERROR_HEAPLIMIT || matched == PCRE2_ERROR_NOMEMORY) {
        return {.text = std::nullopt, .gaveUp = true};
    }
    // The result is one more than the highest group that was set: "x|(a)" on "x" gives 1. Errors,
    // no match among them, are negative.
    if (matched < 2) { // no match, or the first group outside the match
        return {};
    }
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    // A higher group may be set while the first is not: "(a)|(b)" on "b" gives 3 with group 1
    // unset. An end before the start would make the length below wrap around.
    if (offsets[2] == PCRE2_UNSET || offsets[3] < offsets[2]) {
        return {};
    }
    // Offsets 0 and 1 are the whole match, 2 and 3 the first group: "run_(\w+)" on "run_anna" has
    // 4 and 8 there, which gives "anna".
    return {.text = std::string(text.substr(offsets[2], offsets[3] - offsets[2])), .gaveUp = false};
}

} // namespace vrellix::boards

// std::source_location for a compiler that the standard library's header leaves without one:
// clang 14 with libstdc++ 12, whose header needs a builtin that clang has only from version 15.
// The build force-includes this file only when its check finds std::source_location missing
// (the fuzzing build and static analysis use clang 14); g++ never sees it.
#pragma once

#include <cstdint>
#include <source_location>

#ifndef __cpp_lib_source_location
namespace std { // NOLINT(cert-dcl58-cpp): fills in what the library leaves out for this compiler

struct source_location {
    // The builtins in default arguments take the place of the outermost call, as the real one.
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE(),
                                             uint_least32_t column = __builtin_COLUMN()) noexcept {
        source_location location;
        location.fileName = file;
        location.functionName = function;
        location.lineNumber = line;
        location.columnNumber = column;
        return location;
    }
    constexpr source_location() noexcept = default;
    constexpr const char* file_name() const noexcept { return fileName; }
    constexpr const char* function_name() const noexcept { return functionName; }
    constexpr uint_least32_t line() const noexcept { return lineNumber; }
    constexpr uint_least32_t column() const noexcept { return columnNumber; }

private:
    const char* fileName = "";
    const char* functionName = "";
    uint_least32_t lineNumber = 0;
    uint_least32_t columnNumber = 0;
};

} // namespace std
#endif

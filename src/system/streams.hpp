// The standard streams: standard output for the listing's records and the runtime-error line,
// standard error for diagnostics, and whether either is a terminal. Failures are returned or,
// where there is nowhere left to report them, ignored; none ends the run. One implementation
// per platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "system/failure.hpp"

namespace vrellix {

enum class OutputStatus { Written, ReaderGone, Failed };

struct OutputResult {
    OutputStatus status = OutputStatus::Written;
    Failure error; // when Failed
};

// All of bytes to standard output, however many writes it takes: once started, a line is
// never left half written, even when the keyboard interrupt comes in between.
OutputResult writeOutput(std::string_view bytes);

// Standard output for the runtime-error line of a run that is already ending: failures are
// ignored, and an interrupted write is not retried.
void writeStandardOutput(std::string_view bytes) noexcept;

// Standard error; failures are ignored, as there is nowhere left to report them.
void writeDiagnostic(std::string_view bytes) noexcept;

bool outputIsTerminal();
bool diagnosticsAreTerminal();

// Whether standard output and standard error are the same terminal, so that what is written to
// one shows where the other's lines are.
bool outputSharesDiagnosticsTerminal();

// The columns a line on standard output's terminal may take, or nothing when it is no terminal
// or does not say.
std::optional<std::size_t> outputTerminalColumns();

} // namespace vrellix

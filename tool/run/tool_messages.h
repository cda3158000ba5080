// Where the tool's own lines go. Image libraries print their complaints to
// stderr themselves (libpng prints a line beside the error it reports), so
// the tool keeps the user's stderr for itself and sends theirs nowhere; each
// complaint still reaches the user inside the tool's own one line.
#pragma once

#include <cstdio>
#include <string>

#include "tool/run/tool_error.h"

namespace facetta::run {

// Moves the libraries' stderr to /dev/null, keeping the user's stderr for
// ToolMessages() and, in sanitizer builds, for the sanitizers' reports.
void QuietLibraryMessages();

// The user's stderr: stderr itself until QuietLibraryMessages() is called.
std::FILE* ToolMessages();

// -q: warnings are not printed; failures still are.
void QuietWarnings();

// Prints "facetta: warning: <message>", unless warnings are quiet.
void Warn(const std::string& message);

// The warning of a frame whose output is whole and right but for light the
// effect clipped: "the effect clipped to 1.0 the 3 pixels it changed that
// held values above it".
std::string ClippingText(std::size_t clipped);

// Prints "facetta: <message>" as the run's one line and returns the exit code.
int ReportFailure(ExitCode code, const std::string& message);

// `text` in lines of at most `width` columns, each after the first after
// `indent` blanks; for the paragraphs of the help.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width);

}  // namespace facetta::run

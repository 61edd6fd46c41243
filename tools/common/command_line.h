// The command-line conventions of the tools, in one place: --help on standard
// output with status 0, --version, and a wrong command line (an unknown
// option or command, a missing or extra word, a value that is no number or out
// of range) refused with "PROGRAM: what is wrong", then "(try PROGRAM --help)"
// on a line of its own, and status 2. A failure of the work itself (a bad
// position, pack or reply, a file that cannot be read) is "PROGRAM: what is
// wrong" alone, and status 1 unless the program's help names another.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/program_messages.h"
#include "base/whole_number.h"

namespace mowra::tool {

using mowra::kExitFailure;
using mowra::kExitOk;
using mowra::kExitUsage;
using mowra::RefuseCommandLine;
using mowra::ReportFailure;

// "v0.92": the version of the whole project.
const char* Version();

// Prints "PROGRAM v0.92" on standard output.
void PrintVersion(const char* program);

// True for an argument that asks for an option: "--name" or "-x" with a
// letter x. A lone "-" and negative numbers such as "-1" are plain arguments.
bool LooksLikeOption(const std::string& argument);

// For a program whose only options are --help (or -h) and --version: answers
// the first option on the command line, printing helpText or the version, or
// refuses it when it is another one. Returns the status to exit with then, or
// nothing when the command line holds no option and the program goes on.
std::optional<int> AnswerStandardOptions(const char* program, int argc, const char* const* argv, const char* helpText);

// Outside text made safe for a terminal: bytes outside printable ASCII become
// \xHH, and so does the backslash itself.
using mowra::EscapedText;

// Outside input (a line of standard input, a word of the command line) as a
// message quotes it: in single quotes, bytes outside printable ASCII as \xHH,
// and cut to its first 60 bytes with "..." after them.
inline std::string QuotedInput(std::string_view text) { return QuotedForMessage(text); }

// "1 word", "3 words": a count with its noun, plural but for one.
std::string Counted(std::size_t count, const char* noun);

}  // namespace mowra::tool

// The command-line conventions of the tools: --help on standard output with
// status 0, --version, and a wrong command line refused with a message that
// names the program and status 2. Failures of the work itself use status 1.
#pragma once

#include <string>

namespace mowra::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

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
// -1 when the command line holds no option and the program goes on.
int AnswerStandardOptions(const char* program, int argc, const char* const* argv, const char* helpText);

// Prints "PROGRAM: MESSAGE" and "(try PROGRAM --help)" on standard error and
// returns kExitUsage.
int RefuseCommandLine(const char* program, const std::string& message);

}  // namespace mowra::tool

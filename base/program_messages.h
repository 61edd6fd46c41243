// How every program of ours speaks when it cannot go on: a command line it
// cannot use is "PROGRAM: what is wrong", then "(try PROGRAM --help)" on a
// line of its own, and status 2; a failure of the work itself is "PROGRAM:
// what is wrong" alone, and status 1 unless the program's help names another.
#pragma once

#include <string>

namespace mowra {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "PROGRAM: MESSAGE" and "(try PROGRAM --help)" on standard error and
// returns kExitUsage.
int RefuseCommandLine(const char* program, const std::string& message);

// Prints "PROGRAM: MESSAGE" on standard error and returns kExitFailure.
int ReportFailure(const char* program, const std::string& message);

}  // namespace mowra

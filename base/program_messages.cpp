#include "base/program_messages.h"

#include <cstdio>

namespace mowra {

int RefuseCommandLine(const char* program, const std::string& message) {
    // One write, so the two lines stay together when standard error is shared.
    const std::string text = std::string(program) + ": " + message + "\n(try " + program + " --help)\n";
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}

int ReportFailure(const char* program, const std::string& message) {
    const std::string text = std::string(program) + ": " + message + "\n";
    std::fputs(text.c_str(), stderr);
    return kExitFailure;
}

}  // namespace mowra

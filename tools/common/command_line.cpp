/*
 * Answers --help and --version for tools that have no other options, and formats the version line
 * and counted nouns. AnswerStandardOptions picks out options with LooksLikeOption and leaves the
 * wording of a refusal to RefuseCommandLine.
 */
#include "tools/common/command_line.h"

#include <cctype>
#include <cstdio>

#include "mowra_config.h"

namespace mowra::tool {

const char* Version() { return "v" MOWRA_VERSION; }

void PrintVersion(const char* program) { std::printf("%s %s\n", program, Version()); }

bool LooksLikeOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-') return false;
    if (argument[1] == '-') return argument.size() > 2;
    // isalpha is undefined for a negative value, which a byte above 127 gives where char is
    // signed, hence the cast.
    return std::isalpha(static_cast<unsigned char>(argument[1])) != 0;
}

std::optional<int> AnswerStandardOptions(const char* program, int argc, const char* const* argv, const char* helpText) {
    // Each pass skips a plain word or returns, so "bench --foo --help" is refused for --foo and
    // prints no help.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!LooksLikeOption(argument)) continue;
        if (argument == "--help" || argument == "-h") {
            std::fputs(helpText, stdout);
            return kExitOk;
        }
        if (argument == "--version") {
            PrintVersion(program);
            return kExitOk;
        }
        return RefuseCommandLine(program, "unknown option '" + argument + "'");
    }
    return std::nullopt;
}

std::string Counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace mowra::tool

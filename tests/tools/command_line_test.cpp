// The conventions every program keeps: --help on standard output with status 0,
// --version, and a command line it cannot use refused with a message that
// names the program and status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace {

// The name has to be the exact word the program prints in its usage, version and error lines,
// since the expected texts are built from it.
struct Program {
    const char* name;
    const char* path;
};

// A program added here gets the help and version checks; its wrong command lines need cases of
// their own further down.
const Program kPrograms[] = {
    {"mowra", MOWRA_GAME_PATH},          {"mowra-server", MOWRA_SERVER_PATH}, {"mowra-pak", MOWRA_PAK_PATH},
    {"mowra-engine", MOWRA_ENGINE_PATH}, {"mowra-client", MOWRA_CLIENT_PATH},
};

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ToolCommandLine, HelpAndVersionGoToStandardOutput) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        for (const char* help : {"--help", "-h"}) {
            const tooltest::ToolRun run = tooltest::RunTool(program.path, {help});
            EXPECT_EQ(run.status, 0) << help;
            // rfind from position 0 can match only at the start, so this is a prefix test. The
            // space after the name matters: without it, "usage: mowra" would also accept the usage
            // of mowra-server.
            EXPECT_EQ(FirstLine(run.out).rfind(std::string("usage: ") + program.name + " ", 0), 0u) << run.out;
            EXPECT_NE(run.out.find("Exit status"), std::string::npos) << "help says what the statuses mean";
            EXPECT_EQ(run.err, "");
        }
        const tooltest::ToolRun version = tooltest::RunTool(program.path, {"--version"});
        EXPECT_EQ(version.status, 0);
        // The whole output is compared, so a new version number has to be changed here too.
        EXPECT_EQ(version.out, std::string(program.name) + " v0.92\n");
        EXPECT_EQ(version.err, "");
    }
}

TEST(ToolCommandLine, AWrongCommandLineIsRefusedWithStatusTwo) {
    struct Case {
        const char* path;
        std::vector<std::string> args;
        // Must start with the program's name and a colon, as the expected help line is made from
        // it.
        std::string firstLine;
    };
    const Case cases[] = {
        {MOWRA_GAME_PATH, {"--frobnicate"}, "mowra: unknown option '--frobnicate'"},
        {MOWRA_SERVER_PATH, {"--frobnicate"}, "mowra-server: unknown option '--frobnicate'"},
        {MOWRA_SERVER_PATH, {"--hold"}, "mowra-server: option --hold needs a value"},
        {MOWRA_PAK_PATH, {"--frobnicate"}, "mowra-pak: unknown option '--frobnicate'"},
        {MOWRA_PAK_PATH, {"-z"}, "mowra-pak: unknown option '-z'"},
        {MOWRA_PAK_PATH, {}, "mowra-pak: no command given"},
        {MOWRA_PAK_PATH, {"frobnicate"}, "mowra-pak: unknown command 'frobnicate'"},
        {MOWRA_ENGINE_PATH, {"--frobnicate"}, "mowra-engine: unknown option '--frobnicate'"},
        {MOWRA_ENGINE_PATH, {"choose", "--depth", "3"}, "mowra-engine: unknown option '--depth'"},
        {MOWRA_ENGINE_PATH, {"frobnicate"}, "mowra-engine: unknown command 'frobnicate'"},
        {MOWRA_ENGINE_PATH, {"bench", "extra"}, "mowra-engine: bench takes no arguments, got 'extra'"},
        {MOWRA_CLIENT_PATH, {"--frobnicate"}, "mowra-client: unknown option '--frobnicate'"},
        {MOWRA_CLIENT_PATH, {"ver=092", "-v"}, "mowra-client: unknown option '-v'"},
        {MOWRA_CLIENT_PATH, {}, "mowra-client: no QUERY given, e.g. mowra-client ver=092"},
        {MOWRA_CLIENT_PATH, {"ver=092", "ver=091"}, "mowra-client: one QUERY at a time: 'ver=092', then 'ver=091'"},
        {MOWRA_CLIENT_PATH, {"ver=092", "--server"}, "mowra-client: --server needs ADDR:PORT"},
        {MOWRA_CLIENT_PATH,
         {"--server", "localhost:80", "ver=092"},
         "mowra-client: --server wants ADDR:PORT with a dotted IPv4 address and a port 1-65535, not 'localhost:80'"},
        {MOWRA_CLIENT_PATH,
         {"--server=127.0.0.1:0", "ver=092"},
         "mowra-client: --server wants ADDR:PORT with a dotted IPv4 address and a port 1-65535, not '127.0.0.1:0'"},
    };
    for (const Case& c : cases) {
        // The command line as typed, to tell in a failure message which case went wrong.
        std::string shown = c.path;
        for (const std::string& arg : c.args) shown += " " + arg;
        const tooltest::ToolRun run = tooltest::RunTool(c.path, c.args);
        EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
        EXPECT_EQ(run.FirstErrorLine(), c.firstLine) << shown;
        // The pointer to the help is a line of its own, and the last one.
        const std::string program = c.firstLine.substr(0, c.firstLine.find(':'));
        // For "mowra-pak: no command given" the name is cut at the first colon, giving
        // "mowra-pak", and the text must end with "(try mowra-pak --help)". Later colons, as in
        // 'localhost:80', do not disturb the cut. Comparing everything also rules out extra lines.
        EXPECT_EQ(run.err, c.firstLine + "\n(try " + program + " --help)\n") << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
}

TEST(ToolCommandLine, HelpTellsWhatTheOutputMeans) {
    const tooltest::ToolRun client = tooltest::RunTool(MOWRA_CLIENT_PATH, {"--help"});
    for (const char* text : {"ver=092", "&reg", "&wait", "&move=P", "&unreg", "ACK", "REJ", "WPAIR", "YMOVE", "POFF",
                             "GOVER", "3  the server refused"}) {
        // Only the presence of each text is checked, so the help may be reordered or reworded
        // around them.
        EXPECT_NE(client.out.find(text), std::string::npos) << text;
    }
    const tooltest::ToolRun engine = tooltest::RunTool(MOWRA_ENGINE_PATH, {"--help"});
    EXPECT_NE(engine.out.find("count  how many times the search replaced its choice"), std::string::npos) << engine.out;
}

}  // namespace

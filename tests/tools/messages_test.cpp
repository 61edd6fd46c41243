// The programs' words as a new user meets them: for each command line, the
// exit status and the whole of standard error. A command line that cannot be
// used is status 2, "PROGRAM: what is wrong", then "(try PROGRAM --help)" on
// a line of its own; a failure of the work is status 1 and its message alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace {

struct Case {
    const char* path;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    std::string err;  // the whole of standard error
};

std::string Refused(const std::string& program, const std::string& message) {
    return program + ": " + message + "\n(try " + program + " --help)\n";
}

std::string Failed(const std::string& program, const std::string& message) { return program + ": " + message + "\n"; }

void Check(const Case& c) {
    std::string shown = c.path;
    for (const std::string& arg : c.args) shown += " " + arg;
    if (!c.input.empty()) shown += " <<< '" + c.input + "'";
    tooltest::RunOptions options;
    options.input = c.input;
    const tooltest::ToolRun run = tooltest::RunTool(c.path, c.args, options);
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_EQ(run.err, c.err) << shown;
}

// A pack of three absent entries, in a folder of its own.
class PackMessages : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/mowra_messages_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        pack_ = dir_ + "/three.pak";
        const tooltest::ToolRun made = tooltest::RunTool(MOWRA_PAK_PATH, {"create", pack_, "-", "-", "-"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string dir_;
    std::string pack_;
};

const std::string kStart = "4 4 4 4 4 4 0 4 4 4 4 4 4 0";

TEST(EngineMessages, EachCommandLineAndLineOfInputHasItsStatusAndWords) {
    const Case cases[] = {
        // A depth out of range is a command line the program cannot use.
        {MOWRA_ENGINE_PATH,
         {"choose", "0", "4", "4", "4", "4", "4", "4", "0", "4", "4", "4", "4", "4", "4", "0"},
         "",
         2,
         Refused("mowra-engine", "choose: DEPTH: expected a whole number from 1 to 13, got '0'")},
        {MOWRA_ENGINE_PATH,
         {"choose", "14", "4", "4", "4", "4", "4", "4", "0", "4", "4", "4", "4", "4", "4", "0"},
         "",
         2,
         Refused("mowra-engine", "choose: DEPTH: expected a whole number from 1 to 13, got '14'")},
        {MOWRA_ENGINE_PATH,
         {"choose", "3", "4"},
         "",
         2,
         Refused("mowra-engine", "choose: needs 15 numbers (DEPTH b0 ... b13), got 2 words")},
        {MOWRA_ENGINE_PATH,
         {"choose"},
         "",
         2,
         Refused("mowra-engine", "choose: needs 15 numbers (DEPTH b0 ... b13), got 0 words")},
        {MOWRA_ENGINE_PATH,
         {"choose", "3", "4", "4", "x", "4", "4", "4", "0", "4", "4", "4", "4", "4", "4", "0"},
         "",
         2,
         Refused("mowra-engine", "choose: b2 is not a whole number: 'x'")},
        // Numbers that make no valid position: the work fails, status 1.
        {MOWRA_ENGINE_PATH,
         {"choose", "3", "4", "4", "4", "4", "4", "4", "0", "4", "-1", "4", "4", "4", "4", "0"},
         "",
         1,
         Failed("mowra-engine", "not a valid position: b8 is negative (-1)")},
        {MOWRA_ENGINE_PATH,
         {"solve", "4"},
         "",
         2,
         Refused("mowra-engine", "solve: needs 14 seed counts (b0 ... b13) or --seeds N, got 1 word")},
        {MOWRA_ENGINE_PATH,
         {"analyse", "--memory", "16", "4", "4", "y", "4", "4", "4", "0", "4", "4", "4", "4", "4", "4", "0"},
         "",
         2,
         Refused("mowra-engine", "analyse: b2 is not a whole number: 'y'")},
        // A line of standard input is named, and quoted as it came.
        {MOWRA_ENGINE_PATH,
         {},
         "bad line\n",
         1,
         Failed("mowra-engine",
                "line 1: 'bad line' is not a position: needs 15 numbers (DEPTH b0 ... b13), got 2 words")},
        {MOWRA_ENGINE_PATH,
         {},
         "\n0 " + kStart + "\n",
         1,
         Failed("mowra-engine",
                "line 2: '0 " + kStart + "' is not a position: DEPTH: expected a whole number from 1 to 13, got '0'")},
        {MOWRA_ENGINE_PATH,
         {},
         "1 2\x1b[2J\n",
         1,
         Failed("mowra-engine",
                "line 1: '1 2\\x1B[2J' is not a position: needs 15 numbers (DEPTH b0 ... b13), got 2 words")},
        {MOWRA_ENGINE_PATH,
         {},
         std::string(100, '7') + "\n",
         1,
         Failed("mowra-engine", "line 1: '" + std::string(60, '7') +
                                    "...' is not a position: needs 15 numbers (DEPTH b0 ... b13), got 1 word")},
        {MOWRA_ENGINE_PATH,
         {},
         "3 4 4 4 4 4 4 0 4 -1 4 4 4 4 0\n",
         1,
         Failed("mowra-engine", "line 1: '3 4 4 4 4 4 4 0 4 -1 4 4 4 4 0': not a valid position: b8 is negative (-1)")},
        {MOWRA_ENGINE_PATH,
         {"solve", "--memory", "16", "--endgame", "none"},
         "64 64 0 0 0 0 0 0 0 0 0 0 1 0\n",
         1,
         Failed("mowra-engine",
                "line 1: '64 64 0 0 0 0 0 0 0 0 0 0 1 0': the solver takes at most 127 seeds in the pits, got 129")},
        {MOWRA_ENGINE_PATH,
         {"solve", "--memory", "16", "--endgame", "none"},
         "4 4\n",
         1,
         Failed("mowra-engine",
                "line 1: '4 4' is not a position: needs 14 seed counts (b0 ... b13) or --seeds N, got 2 words")},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(PackMessages, AnEntryIndexIsOneTheirPackHas) {
    const std::string missing = dir_ + "/missing.pak";
    const Case cases[] = {
        {MOWRA_PAK_PATH,
         {"extract", pack_, "abc", dir_ + "/out.png"},
         "",
         2,
         Refused("mowra-pak", "extract: 'abc' is not an entry index: " + pack_ + " has entries 0 to 2")},
        {MOWRA_PAK_PATH,
         {"decode", pack_, "-1", dir_ + "/out.rgba"},
         "",
         2,
         Refused("mowra-pak", "decode: '-1' is not an entry index: " + pack_ + " has entries 0 to 2")},
        // Without a pack to read, the index is still told what it must be.
        {MOWRA_PAK_PATH,
         {"extract", missing, "abc", dir_ + "/out.png"},
         "",
         2,
         Refused("mowra-pak", "extract: 'abc' is not an entry index (a whole number, 0 for the first entry)")},
        // A number past the table is a pack without that entry.
        {MOWRA_PAK_PATH,
         {"extract", pack_, "3", dir_ + "/out.png"},
         "",
         1,
         Failed("mowra-pak", pack_ + " has no entry 3: its entries are 0 to 2")},
        {MOWRA_PAK_PATH,
         {"extract", pack_, "1", dir_ + "/out.png"},
         "",
         1,
         Failed("mowra-pak", pack_ + ": entry 1 is absent (size 0)")},
    };
    for (const Case& c : cases) Check(c);
}

// The server's first words, about where it keeps players and games.
TEST(ServerMessages, TheMemoryStoreIsNamedOnce) {
    tooltest::RunOptions options;
    options.stderrIsTerminal = true;
    options.stopOnError = "listening on";
    options.limit = std::chrono::seconds(30);
    const tooltest::ToolRun run = tooltest::RunTool(MOWRA_SERVER_PATH, {"--listen", "127.0.0.1:0"}, options);
    const std::string line = run.err.substr(0, run.err.find_first_of("\r\n"));
    EXPECT_NE(line.find(" mowra-server: "), std::string::npos) << run.err;
    EXPECT_EQ(line.substr(line.find(" mowra-server: ") + 1), "mowra-server: store: memory (this process only)")
        << run.err;
}

}  // namespace

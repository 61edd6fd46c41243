#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tools/mowra-engine/position_input.h"

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs mowra-engine with `args` (words split at spaces) and `input` on
// standard input.
Result RunEngine(const std::string& args, const std::string& input = "") {
    mowra_test::ChildProcess::Options options;
    std::istringstream words(args);
    for (std::string word; words >> word;) options.args.push_back(word);
    options.input = input;
    const mowra_test::ChildRun run = mowra_test::RunChild(MOWRA_ENGINE_PATH, options, std::chrono::minutes(10));
    return {run.status, run.out, run.err};
}

TEST(MowraEngine, ChoosePrintsChainCountAndBoard) {
    // [12, 11] gains 3 and A cannot answer; [11] gains nothing.
    const Result r = RunEngine("choose 1 1 0 0 2 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
}

TEST(MowraEngine, SideBWithoutSeedsHasNoMove) {
    const Result r = RunEngine("choose 3 1 1 1 1 1 1 4 0 0 0 0 0 0 9");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "count=0 chain= board=1,1,1,1,1,1,4,0,0,0,0,0,0,9\n");
}

TEST(MowraEngine, BatchAnswersEveryLineLikeChoose) {
    const std::string a = "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0";
    const std::string b = "5 6 6 6 6 6 6 0 6 6 6 6 6 6 0";
    const Result batch = RunEngine("", a + "\n\n" + b + "\n");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out, RunEngine("choose " + a).out + RunEngine("choose " + b).out);
}

// A position that is not valid: status 1, its message alone. A command line
// the program cannot use (a wrong count, a word that is no number, a value out
// of range): status 2 and a pointer to the help.
TEST(MowraEngine, BadInputIsRefusedWithAMessage) {
    struct Case {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4", 2, "needs 15 numbers"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 0 0", 2, "needs 15 numbers"},
        {"choose 1 4 4 x 4 4 4 0 4 4 4 4 4 4 0", 2, "b2 is not a whole number: 'x'"},
        {"choose 1 4 4 +3 4 4 4 0 4 4 4 4 4 4 0", 2, "b2 is not a whole number: '+3'"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 0.5", 2, "b13 is not a whole number"},
        {"choose 1 4 4 4 4 4 4 0 4 -1 4 4 4 4 0", 1, "b8 is negative"},
        {"choose 0 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 2,
         "mowra-engine: choose: DEPTH: expected a whole number from 1 to 13, got '0'\n"},
        {"choose 14 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 2, "DEPTH: expected a whole number from 1 to 13, got '14'"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 99999999999", 1, "too many seeds"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 999999999999999999999", 2, "b13 is not a whole number"},
        {"choose 1 2000000000 2000000000 0 0 0 0 0 1 0 0 0 0 0 0", 1, "too many seeds"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"bench extra", 2, "bench takes no arguments, got 'extra'"},
        {"solve 4 4 4 4 4 4 0 4 4 4 4 4 4", 2, "needs 14 seed counts"},
        {"solve --side C 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 2, "--side wants A or B, not 'C'"},
        {"solve --side", 2, "--side needs A or B"},
        {"solve --seeds 11", 2, "--seeds wants the seeds per pit of a new game, 1 to 10"},
        {"solve --seeds +3", 2, "--seeds wants the seeds per pit of a new game, 1 to 10"},
        {"solve --seeds 3 4", 2, "no seed counts with it"},
        {"solve --memory 0 --seeds 3", 2, "--memory (MB): expected a whole number from 1 to "},
        {"analyse --threads 0 --seeds 3", 2,
         "mowra-engine: --threads: expected a whole number from 1 to 64, got '0'\n"},
        {"analyse --seeds 3 --threads", 2, "--threads needs a value"},
        {"analyse --depth 3 --seeds 3", 2, "unknown option '--depth'"},
        {"solve 4 4 4 4 4 4 0 4 -4 4 4 4 4 0", 1, "b8 is negative"},
        {"analyse 4 4 x 4 4 4 0 4 4 4 4 4 4 0", 2, "b2 is not a whole number: 'x'"},
        {"solve 64 64 0 0 0 0 0 0 0 0 0 0 1 0", 1, "at most 127 seeds in the pits, got 129"},
    };
    for (const Case& c : cases) {
        const Result r = RunEngine(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // One line and a pointer to the help, never the whole usage.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("(try mowra-engine --help)") != std::string::npos, c.status == 2) << c.args << "\n"
                                                                                               << r.err;
    }
}

// Perfect play from the command line (with a small table: under
// AddressSanitizer the default 4 GiB would be slow to map). With 1 seed a pit A wins by 2 playing
// pit 5 (its last seed reaches the store); the plain minimax of the solver's
// tests agrees.
TEST(MowraEngine, SolvePrintsTheValueAndEveryBestPit) {
    const Result r = RunEngine("solve --memory 64 --seeds 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("value=2 best=5 nodes=", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" ms="), std::string::npos) << r.out;
    // The same board given pit by pit, and seen from side B.
    EXPECT_EQ(RunEngine("solve --memory 64 1 1 1 1 1 1 0 1 1 1 1 1 1 0").out.rfind("value=2 best=5 ", 0), 0u);
    EXPECT_EQ(RunEngine("solve --memory 64 --side B 1 1 1 1 1 1 0 1 1 1 1 1 1 0").out.rfind("value=2 best=12 ", 0), 0u);
    // Stores count in the value; a game already over has no best pit.
    EXPECT_EQ(RunEngine("solve --memory 64 1 1 1 1 1 1 5 1 1 1 1 1 1 0").out.rfind("value=7 best=5 ", 0), 0u);
    EXPECT_EQ(RunEngine("solve --memory 64 --side B 0 0 0 0 0 0 9 2 0 0 0 0 0 4").out.rfind("value=-3 best= ", 0), 0u);
}

TEST(MowraEngine, AnalyseGivesEveryLegalPitItsValue) {
    // B to move: 12 sows into the store and then 11 captures A's pit 0 (+3
    // in all); 11 alone leaves A to take pit 0's seed home with the sweep.
    const Result r = RunEngine("analyse --memory 64 --side B 1 0 0 0 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("values=11:", 0), 0u) << r.out;
    const Result solve = RunEngine("solve --memory 64 --side B 1 0 0 0 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(solve.out.rfind("value=3 best=12 ", 0), 0u) << solve.out;
    EXPECT_NE(r.out.find(",12:3 nodes="), std::string::npos) << r.out;
}

TEST(MowraEngine, SolveReadsLinesLikeItsCommandLine) {
    const Result r =
        RunEngine("solve --memory 16", "--seeds 1\n\n--side B 1 1 1 1 1 1 0 1 1 1 1 1 1 0\n1 2 3\n--seeds 2\n");
    EXPECT_EQ(r.status, 1);
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.rfind("value=2 best=5 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nvalue=2 best=12 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("value=6"), std::string::npos) << "stops at the bad line";
    EXPECT_NE(r.err.find("line 4: '1 2 3' is not a position: needs 14 seed counts"), std::string::npos) << r.err;
}

TEST(MowraEngine, BatchNamesTheBadLineAndStopsThere) {
    const Result r =
        RunEngine("", "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0\n1 1 0 0 2 0 0 0 0 0 0 0 1 1\n1 4 4 4 4 4 4 0 4 4 4 4 4 4 0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
    EXPECT_NE(r.err.find("line 2: '1 1 0 0 2 0 0 0 0 0 0 0 1 1' is not a position: needs 15 numbers"),
              std::string::npos)
        << r.err;
}

// mowra-engine reading positions from standard input, its output read as
// it comes.
class RunningEngine {
public:
    RunningEngine(std::vector<std::string> args, const std::string& input)
        : engine_(MOWRA_ENGINE_PATH, Options(std::move(args), input)) {}

    bool Started() const { return engine_.Started(); }

    // Until the output holds `lines` lines or ends; false when neither
    // happened within the time given.
    bool Read(std::string& text, int lines, std::chrono::seconds limit) {
        const bool done = mowra_test::WaitUntil(
            [&] {
                const std::string out = engine_.Output();
                return std::count(out.begin(), out.end(), '\n') >= lines || !engine_.Running();
            },
            limit, std::chrono::milliseconds(5));
        text = engine_.Output();
        return done;
    }

    void Interrupt() { engine_.Signal(SIGINT); }
    bool WaitForErrors(const std::string& text, std::chrono::seconds limit) {
        return engine_.WaitForErrors(text, limit);
    }
    std::string Errors() const { return engine_.Errors(); }

    // The exit status, or -1 when the program did not end within the limit.
    int Wait(std::chrono::seconds limit) { return engine_.Wait(limit).status; }

private:
    static mowra_test::ChildProcess::Options Options(std::vector<std::string> args, const std::string& input) {
        mowra_test::ChildProcess::Options options;
        options.args = std::move(args);
        options.input = input;
        return options;
    }

    mowra_test::ChildProcess engine_;
};

// Ctrl+C during a long solve: the solve stops with the bounds it proved and
// the program exits 130. The first answer shows the program is at work on the
// second, which takes far longer than this test waits (with 4 seeds a pit the
// value is 8: docs/solver.md).
TEST(MowraEngine, InterruptStopsASolveWithBoundsThatHold) {
    RunningEngine engine({"solve", "--memory", "256", "--resume", "none"}, "--seeds 2\n--seeds 4\n");
    ASSERT_TRUE(engine.Started());
    std::string out;
    ASSERT_TRUE(engine.Read(out, 1, std::chrono::seconds(120))) << "no first answer: " << out;
    ASSERT_EQ(out.rfind("value=6 best=4 ", 0), 0u) << out;
    engine.Interrupt();
    ASSERT_TRUE(engine.Read(out, 2, std::chrono::seconds(120))) << "no answer after Ctrl+C: " << out;
    EXPECT_EQ(engine.Wait(std::chrono::seconds(60)), 130);
    const std::string second = out.substr(out.find('\n') + 1);
    int lower = 0, upper = 0;
    ASSERT_EQ(std::sscanf(second.c_str(), "stopped lower=%d upper=%d nodes=", &lower, &upper), 2) << second;
    EXPECT_NE(second.find(" ms="), std::string::npos) << second;
    EXPECT_LE(-48, lower);
    EXPECT_LE(lower, 8);
    EXPECT_LE(8, upper);
    EXPECT_LE(upper, 48);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A damaged endgame table file is named and built again (a good one is never
// taken on trust); Ctrl+C during the minute that takes stops the solve at once
// with the bounds any position has, and leaves no file behind.
TEST(MowraEngine, ADamagedEndgameFileIsBuiltAgainAndCtrlCStopsTheBuild) {
    const std::string prefix = testing::TempDir() + "mowra_engine_endgame_" + std::to_string(getpid());
    const std::string table = prefix + ".bin";
    std::ofstream(table) << "not a table";
    RunningEngine engine(
        {"solve", "--memory", "1024", "--threads", "1", "--endgame", table, "--resume", "none", "--seeds", "4"}, "");
    ASSERT_TRUE(engine.Started());
    engine.WaitForErrors("building the endgame table", std::chrono::seconds(60));
    const std::string said = engine.Errors();
    EXPECT_NE(said.find(table + ": not an endgame table file; building it again"), std::string::npos) << said;
    EXPECT_NE(said.find("building the endgame table (every position with up to 22 seeds"), std::string::npos) << said;
    engine.Interrupt();
    std::string out;
    ASSERT_TRUE(engine.Read(out, 1, std::chrono::seconds(60))) << "no answer after Ctrl+C: " << out;
    EXPECT_EQ(engine.Wait(std::chrono::seconds(60)), 130);
    EXPECT_EQ(out.rfind("stopped lower=-48 upper=48 nodes=", 0), 0u) << out;
    EXPECT_EQ(FileText(table), "not a table");
    std::remove(table.c_str());
}

// The bench's signature: positions searched and the checksum of every
// decision. A change to what the search visits or chooses changes it; such a
// change updates this line on purpose.
TEST(MowraEngine, BenchPrintsItsSignature) {
    const Result r = RunEngine("bench");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\ntotal decisions=300 positions=44905855 checksum=c552e611eb6963f9\n"), std::string::npos)
        << r.out;
}

}  // namespace

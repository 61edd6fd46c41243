#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/mowra-engine/position_input.h"

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs mowra-engine with `args` (shell words) and `input` on standard input.
Result RunEngine(const std::string& args, const std::string& input = "")
{
    // ctest runs each test as its own process, side by side: the files are per process.
    const std::string prefix = testing::TempDir() + "mowra_engine_" + std::to_string(getpid());
    const std::string in = prefix + "_in.txt", err = prefix + "_err.txt";
    std::ofstream(in) << input;
    const std::string command = std::string(MOWRA_ENGINE_PATH) + " " + args + " <" + in + " 2>" + err;
    Result r{};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "", "popen failed"};
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(err);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(err.c_str());
    return r;
}

TEST(MowraEngine, ChoosePrintsChainCountAndBoard)
{
    // [12, 11] gains 3 and A cannot answer; [11] gains nothing.
    const Result r = RunEngine("choose 1 1 0 0 2 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
}

TEST(MowraEngine, SideBWithoutSeedsHasNoMove)
{
    const Result r = RunEngine("choose 3 1 1 1 1 1 1 4 0 0 0 0 0 0 9");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "count=0 chain= board=1,1,1,1,1,1,4,0,0,0,0,0,0,9\n");
}

TEST(MowraEngine, BatchAnswersEveryLineLikeChoose)
{
    const std::string a = "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0";
    const std::string b = "5 6 6 6 6 6 6 0 6 6 6 6 6 6 0";
    const Result batch = RunEngine("", a + "\n\n" + b + "\n");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out, RunEngine("choose " + a).out + RunEngine("choose " + b).out);
}

// A position that is not valid: status 1. A command line the program cannot
// use at all: status 2.
TEST(MowraEngine, BadInputIsRefusedWithAMessage)
{
    struct Case {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4", 1, "expected 15 numbers"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 0 0", 1, "expected 15 numbers"},
        {"choose 1 4 4 x 4 4 4 0 4 4 4 4 4 4 0", 1, "b2 is not an integer: 'x'"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 0.5", 1, "b13 is not an integer"},
        {"choose 1 4 4 4 4 4 4 0 4 -1 4 4 4 4 0", 1, "b8 is negative"},
        {"choose 0 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 1, "depth must be 1..13"},
        {"choose 14 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 1, "depth must be 1..13"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 99999999999", 1, "too many seeds"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 999999999999999999999", 1, "b13 is not an integer"},
        {"choose 1 2000000000 2000000000 0 0 0 0 0 1 0 0 0 0 0 0", 1, "too many seeds"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"bench extra", 2, "bench takes no arguments, got 'extra'"},
    };
    for (const Case& c : cases) {
        const Result r = RunEngine(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(MowraEngine, BatchNamesTheBadLineAndStopsThere)
{
    const Result r = RunEngine("", "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0\n1 1 0 0 2 0 0 0 0 0 0 0 1 1\n1 4 4 4 4 4 4 0 4 4 4 4 4 4 0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
    EXPECT_NE(r.err.find("line 2: expected 15 numbers"), std::string::npos) << r.err;
}

// The bench's signature: positions searched and the checksum of every
// decision. A change to what the search visits or chooses changes it; such a
// change updates this line on purpose.
TEST(MowraEngine, BenchPrintsItsSignature)
{
    const Result r = RunEngine("bench");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\ntotal decisions=300 positions=44905855 checksum=c552e611eb6963f9\n"), std::string::npos)
        << r.out;
}

}  // namespace

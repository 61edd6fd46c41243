// mowra-engine with a person at the terminal: the usage instead of a silent
// wait, and a line that shows a long search is still running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/support/wait_until.h"
#include "tests/tools/run_tool.h"
#include "tools/mowra-engine/slow_work_notice.h"

namespace {

using mowra::engine_tool::SlowWorkNotice;
using namespace std::chrono_literals;

constexpr char kStart4[] = "4 4 4 4 4 4 0 4 4 4 4 4 4 0";

TEST(EngineAtATerminal, WithoutArgumentsItShowsTheUsageThenReadsPositions) {
    tooltest::RunOptions options;
    options.stdinIsTerminal = true;
    options.input = "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0\n";
    const tooltest::ToolRun run = tooltest::RunTool(MOWRA_ENGINE_PATH, {}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.FirstErrorLine(), "usage: mowra-engine choose DEPTH b0 ... b13");
    EXPECT_NE(run.err.find("Ctrl+D ends"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
}

TEST(EngineAtATerminal, PipedInputGetsNoUsage) {
    tooltest::RunOptions options;
    options.input = "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0\n";
    const tooltest::ToolRun run = tooltest::RunTool(MOWRA_ENGINE_PATH, {}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
}

std::vector<std::string> ChooseFromTheStart(int depth, int seedsPerPit = 4) {
    std::vector<std::string> args = {"choose", std::to_string(depth)};
    for (int i = 0; i < 14; ++i) args.push_back(i == 6 || i == 13 ? "0" : std::to_string(seedsPerPit));
    return args;
}

// Depth 13 from the six-seed start is a search of many minutes (depth 11 from
// the four-seed start already takes seconds): the test waits for the line,
// then stops the search. That the line is erased at the end is the notice's
// own test below.
TEST(EngineAtATerminal, ALongSearchShowsItsTime) {
    tooltest::RunOptions options;
    options.stderrIsTerminal = true;
    options.stopOnError = "... 1 s\x1b[K";
    options.limit = 600s;
    const tooltest::ToolRun run = tooltest::RunTool(MOWRA_ENGINE_PATH, ChooseFromTheStart(13, 6), options);
    EXPECT_EQ(run.err.rfind("\rmowra-engine: searching to depth 13... 1 s\x1b[K", 0), 0u) << run.err;
    EXPECT_EQ(run.status, -1) << "stopped while it still searched";
    EXPECT_EQ(run.out, "");
}

TEST(EngineAtATerminal, NothingIsShownWhenStandardErrorIsAFile) {
    const tooltest::ToolRun run = tooltest::RunTool(MOWRA_ENGINE_PATH, ChooseFromTheStart(10));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

class SlowWorkNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testing::TempDir() + "slow_work_notice_" + std::to_string(::getpid()) + ".txt";
        file_ = std::fopen(path_.c_str(), "w");
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        std::fclose(file_);
        std::remove(path_.c_str());
    }
    // Read through a file of its own, so the notice's stream is left alone.
    std::string Written() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string path_;
    std::FILE* file_ = nullptr;
};

TEST_F(SlowWorkNoticeTest, WorkThatEndsBeforeTheDelayShowsNothing) {
    { SlowWorkNotice notice(file_, "quick", 1h); }
    EXPECT_EQ(Written(), "");
}

TEST_F(SlowWorkNoticeTest, SlowWorkShowsItsLineAndErasesItAtTheEnd) {
    {
        SlowWorkNotice notice(file_, "testing", 0ms, 1h);
        // The notice writes from its own thread: the work lasts until its line is out.
        mowra_test::WaitUntil([this] { return !Written().empty(); }, 20s, 10ms);
    }
    EXPECT_EQ(Written(), "\rmowra-engine: testing... 0 s\x1b[K\r\x1b[K");
}

}  // namespace

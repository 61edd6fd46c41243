// mowra-engine solve keeps what a stopped solve proved and goes on from it;
// a damaged file or one of another position is refused, and left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SolveResume : public testing::Test {
protected:
    void SetUp() override {
        // ctest runs tests side by side: a cache folder per process.
        cache_ = testing::TempDir() + "mowra_resume_" + std::to_string(getpid());
        std::filesystem::remove_all(cache_);
        std::filesystem::create_directories(cache_);
    }
    void TearDown() override { std::filesystem::remove_all(cache_); }

    // mowra-engine with `args`, its cache folder and home in cache_.
    Result Run(const std::string& args) const {
        mowra_test::ChildProcess::Options options;
        std::istringstream words(args);
        for (std::string word; words >> word;) options.args.push_back(word);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "XDG_CACHE_HOME=", 15) != 0 && std::strncmp(*entry, "HOME=", 5) != 0)
                environment.emplace_back(*entry);
        }
        environment.push_back("XDG_CACHE_HOME=" + cache_);
        environment.push_back("HOME=" + cache_);
        options.environment = std::move(environment);
        // A stopped solve takes a second (--time 1); the others less.
        const mowra_test::ChildRun run =
            mowra_test::RunChild(MOWRA_ENGINE_PATH, std::move(options), std::chrono::seconds(120));
        if (!run.finished) return {-1, run.out, "mowra-engine did not end in 120 s: " + run.err};
        return {run.status, run.out, run.err};
    }

    std::string DefaultFile() const { return cache_ + "/mowra/proof-A-4.4.4.4.4.4.0.4.4.4.4.4.4.0.bin"; }

    std::string cache_;
};

// Without the endgame table a 4-seed solve takes minutes: a second of it is
// stopped by --time with bounds still open.
constexpr char kStoppedSolve[] = "solve --endgame none --memory 256 --threads 1 --time 1 --seeds 4";

bool Bounds(const std::string& out, int& lower, int& upper) {
    return std::sscanf(out.c_str(), "stopped lower=%d upper=%d", &lower, &upper) == 2;
}

TEST_F(SolveResume, AStoppedSolveKeepsItsProofAndTheNextGoesOnFromIt) {
    const Result first = Run(kStoppedSolve);
    EXPECT_EQ(first.status, 0) << first.err;
    int lower = 0, upper = 0;
    ASSERT_TRUE(Bounds(first.out, lower, upper)) << first.out;
    EXPECT_NE(first.err.find("what was proven is kept in " + DefaultFile()), std::string::npos) << first.err;
    ASSERT_TRUE(std::filesystem::exists(DefaultFile()));

    const Result second = Run(kStoppedSolve);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("going on from " + DefaultFile() + ": " + std::to_string(lower) +
                              " <= value <= " + std::to_string(upper)),
              std::string::npos)
        << second.err;
    int lower2 = 0, upper2 = 0;
    ASSERT_TRUE(Bounds(second.out, lower2, upper2)) << second.out;
    EXPECT_GE(lower2, lower);  // what was proven stays proven
    EXPECT_LE(upper2, upper);
    EXPECT_LE(lower2, 8);  // the value (docs/solver.md)
    EXPECT_GE(upper2, 8);
}

TEST_F(SolveResume, ADamagedOrForeignFileIsRefusedAndLeftAsItWas) {
    ASSERT_EQ(Run(kStoppedSolve).status, 0);
    std::string bytes = Text(DefaultFile());
    ASSERT_GT(bytes.size(), 1000u);
    bytes[bytes.size() / 2] ^= 0x40;
    std::ofstream(DefaultFile(), std::ios::binary) << bytes;

    const Result damaged = Run(kStoppedSolve);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_NE(damaged.err.find(DefaultFile() + ": the proof file"), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("remove it to start afresh"), std::string::npos) << damaged.err;
    EXPECT_EQ(Text(DefaultFile()), bytes);

    const Result foreign = Run("solve --endgame none --memory 256 --resume " + DefaultFile() + " --seeds 3");
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.err.find("a proof file of another position"), std::string::npos) << foreign.err;
    EXPECT_EQ(Text(DefaultFile()), bytes);

    // --resume none goes without it.
    const Result without = Run("solve --endgame none --memory 256 --resume none --seeds 2");
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.out.rfind("value=6 ", 0), 0u) << without.out;
}

}  // namespace

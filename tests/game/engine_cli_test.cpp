#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4", 2, "expected 15 numbers"},
        {"choose 1 4 4 4 4 4 4 0 4 4 4 4 4 4 0 0", 2, "expected 15 numbers"},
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
        {"solve 4 4 4 4 4 4 0 4 4 4 4 4 4", 2, "expected 14 numbers"},
        {"solve --side C 4 4 4 4 4 4 0 4 4 4 4 4 4 0", 2, "--side wants A or B, not 'C'"},
        {"solve --side", 2, "--side needs A or B"},
        {"solve --seeds 11", 2, "--seeds wants the seeds per pit of a new game, 1 to 10"},
        {"solve --seeds 3 4", 2, "no seed counts with it"},
        {"solve --memory 0 --seeds 3", 2, "--memory wants a size in MB"},
        {"analyse --threads 0 --seeds 3", 2, "--threads wants a count, 1 to 64"},
        {"analyse --depth 3 --seeds 3", 2, "unknown option '--depth'"},
        {"solve 4 4 4 4 4 4 0 4 -4 4 4 4 4 0", 1, "b8 is negative"},
        {"analyse 4 4 x 4 4 4 0 4 4 4 4 4 4 0", 1, "b2 is not an integer: 'x'"},
        {"solve 64 64 0 0 0 0 0 0 0 0 0 0 1 0", 1, "at most 127 seeds in the pits, got 129"},
    };
    for (const Case& c : cases) {
        const Result r = RunEngine(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // One line and a pointer to the help, never the whole usage.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("(try mowra-engine --help)"), std::string::npos) << c.args << "\n" << r.err;
    }
}

// Perfect play from the command line (with a small table: under
// AddressSanitizer the default 4 GiB would be slow to map). With 1 seed a pit A wins by 2 playing
// pit 5 (its last seed reaches the store); the plain minimax of the solver's
// tests agrees.
TEST(MowraEngine, SolvePrintsTheValueAndEveryBestPit)
{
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

TEST(MowraEngine, AnalyseGivesEveryLegalPitItsValue)
{
    // B to move: 12 sows into the store and then 11 captures A's pit 0 (+3
    // in all); 11 alone leaves A to take pit 0's seed home with the sweep.
    const Result r = RunEngine("analyse --memory 64 --side B 1 0 0 0 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("values=11:", 0), 0u) << r.out;
    const Result solve = RunEngine("solve --memory 64 --side B 1 0 0 0 0 0 0 0 0 0 0 1 1 0");
    EXPECT_EQ(solve.out.rfind("value=3 best=12 ", 0), 0u) << solve.out;
    EXPECT_NE(r.out.find(",12:3 nodes="), std::string::npos) << r.out;
}

TEST(MowraEngine, SolveReadsLinesLikeItsCommandLine)
{
    const Result r = RunEngine("solve --memory 16", "--seeds 1\n\n--side B 1 1 1 1 1 1 0 1 1 1 1 1 1 0\n1 2 3\n--seeds 2\n");
    EXPECT_EQ(r.status, 1);
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.rfind("value=2 best=5 ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nvalue=2 best=12 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("value=6"), std::string::npos) << "stops at the bad line";
    EXPECT_NE(r.err.find("line 4: expected 14 numbers"), std::string::npos) << r.err;
}

TEST(MowraEngine, BatchNamesTheBadLineAndStopsThere)
{
    const Result r = RunEngine("", "1 1 0 0 2 0 0 0 0 0 0 0 1 1 0\n1 1 0 0 2 0 0 0 0 0 0 0 1 1\n1 4 4 4 4 4 4 0 4 4 4 4 4 4 0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "count=2 chain=12,11 board=0,0,0,2,0,0,0,0,0,0,0,0,0,3\n");
    EXPECT_NE(r.err.find("line 2: expected 15 numbers"), std::string::npos) << r.err;
}

// mowra-engine (run directly: a signal reaches it, not a shell) reading
// positions from a pipe, its output read as it comes; its standard error goes
// to `errorFile` when one is named.
class RunningEngine {
public:
    RunningEngine(std::vector<std::string> args, const std::string& input, const std::string& errorFile = "")
    {
        std::vector<char*> argv{const_cast<char*>(MOWRA_ENGINE_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (!errorFile.empty()) {
                const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err >= 0) dup2(err, STDERR_FILENO), close(err);
            }
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        out_ = out[0];
        if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "write";
        close(in[1]);
    }
    ~RunningEngine()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    RunningEngine(const RunningEngine&) = delete;
    RunningEngine& operator=(const RunningEngine&) = delete;

    bool Started() const { return pid_ > 0 && out_ >= 0; }

    // Reads until `text` holds `lines` lines or the output ends; false when
    // neither happened within the time given.
    bool Read(std::string& text, int lines, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::count(text.begin(), text.end(), '\n') < lines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return true;
            text.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    void Interrupt() { kill(pid_, SIGINT); }

    // The exit status, or -1 when the program did not end within the limit.
    int Wait(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (int status = 0;;) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            pollfd p{out_, POLLIN, 0};  // output or its end, or a short pause
            poll(&p, 1, 10);
            char buffer[256];
            if ((p.revents & (POLLIN | POLLHUP)) != 0 && read(out_, buffer, sizeof buffer) <= 0) {
                waitpid(pid_, &status, 0);  // the output closed: the program has ended
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// Ctrl+C during a long solve: the solve stops with the bounds it proved and
// the program exits 130. The first answer shows the program is at work on the
// second, which takes far longer than this test waits (with 4 seeds a pit the
// value is 8: docs/solver.md).
TEST(MowraEngine, InterruptStopsASolveWithBoundsThatHold)
{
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

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A damaged endgame table file is named and built again (a good one is never
// taken on trust); Ctrl+C during the minute that takes stops the solve at once
// with the bounds any position has, and leaves no file behind.
TEST(MowraEngine, ADamagedEndgameFileIsBuiltAgainAndCtrlCStopsTheBuild)
{
    const std::string prefix = testing::TempDir() + "mowra_engine_endgame_" + std::to_string(getpid());
    const std::string table = prefix + ".bin", errors = prefix + "_err.txt";
    std::ofstream(table) << "not a table";
    RunningEngine engine({"solve", "--memory", "1024", "--threads", "1", "--endgame", table, "--resume", "none", "--seeds", "4"}, "", errors);
    ASSERT_TRUE(engine.Started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FileText(errors).find("building the endgame table") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        usleep(20000);
    const std::string said = FileText(errors);
    EXPECT_NE(said.find(table + ": not an endgame table file; building it again"), std::string::npos) << said;
    EXPECT_NE(said.find("building the endgame table (every position with up to 22 seeds"), std::string::npos) << said;
    engine.Interrupt();
    std::string out;
    ASSERT_TRUE(engine.Read(out, 1, std::chrono::seconds(60))) << "no answer after Ctrl+C: " << out;
    EXPECT_EQ(engine.Wait(std::chrono::seconds(60)), 130);
    EXPECT_EQ(out.rfind("stopped lower=-48 upper=48 nodes=", 0), 0u) << out;
    EXPECT_EQ(FileText(table), "not a table");
    std::remove(table.c_str());
    std::remove(errors.c_str());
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

// The child process of the test support library: it never outlives its test,
// what it writes is read while it runs, and every wait is bounded.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace mowra_test {
namespace {

using namespace std::chrono_literals;

// Still a process, and not one that has ended (a zombie).
bool Alive(pid_t pid) {
    // The stat line begins with the pid, the name in brackets and a one-letter state, so three
    // blank-separated reads reach the state as long as the name holds no blank, as with "(sleep)".
    // A pid that is gone has no such file, the reads fail and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return stat >> pidText >> name >> state && state != "Z";
}

ChildProcess::Options Args(std::vector<std::string> args) {
    ChildProcess::Options options;
    options.args = std::move(args);
    return options;
}

TEST(ChildProcess, TheDestructorKillsAndReapsAChildStillRunning) {
    // Kept outside the inner scope, because the number is needed to probe for the process after
    // its object is destroyed.
    pid_t pid = -1;
    {
        ChildProcess sleeper("sleep", Args({"60"}));
        ASSERT_TRUE(sleeper.Started());
        pid = sleeper.Pid();
        EXPECT_TRUE(Alive(pid));
    }
    errno = 0;
    // Signal 0 delivers nothing and only checks that the pid exists. A zombie would still pass
    // that check, so ESRCH shows the child was waited for and not merely killed.
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped, so the pid is gone";
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, ATestRunnerKilledTakesItsChildWithIt) {
    // The fork has its own copy of memory, so the pid of the process it starts has to come back
    // through a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t runner = ::fork();
    if (runner == 0) {
        // A test runner in miniature: it starts a child, says which, and
        // never gets to its destructor.
        ChildProcess sleeper("sleep", Args({"60"}));
        const pid_t pid = sleeper.Pid();
        if (::write(ends[1], &pid, sizeof pid) != sizeof pid) _exit(1);
        ::pause();
        _exit(0);
    }
    ASSERT_GT(runner, 0);
    ::close(ends[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(ends[0]);
    // Seen alive before the runner is killed; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(Alive(child));
    ::kill(runner, SIGKILL);
    ::waitpid(runner, nullptr, 0);
    // The sleeper is a grandchild, which waitpid cannot wait for here, so its state is polled. A
    // zombie counts as gone, whoever has yet to reap it.
    const bool gone = WaitUntil([&] { return !Alive(child); }, 5s);
    if (!gone) ::kill(child, SIGKILL);
    EXPECT_TRUE(gone) << "the child outlived the runner that started it";
}

TEST(ChildProcess, OutputAndErrorsAreReadWhileItRuns) {
    // The exec puts sleep in the shell's own process, so SIGTERM ends the process being watched
    // and is reported as its signal.
    ChildProcess talker("sh", Args({"-c", "echo to-out; echo to-err >&2; exec sleep 60"}));
    ASSERT_TRUE(talker.Started());
    EXPECT_TRUE(talker.WaitForOutput("to-out", 10s));
    EXPECT_TRUE(talker.WaitForErrors("to-err", 10s));
    EXPECT_TRUE(talker.Running());
    const ChildExit exit = talker.Stop(SIGTERM, 10s);
    EXPECT_TRUE(exit.ended);
    EXPECT_EQ(exit.signal, SIGTERM);
    EXPECT_FALSE(talker.WaitForOutput("never written", 10ms));
}

TEST(ChildProcess, WaitsEndAtTheirLimit) {
    ChildProcess sleeper("sleep", Args({"60"}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleeper.Wait(50ms).ended);
    EXPECT_FALSE(sleeper.WaitForErrors("anything", 50ms));
    // Far above the 100ms of waiting asked for, to allow for a slow machine, and far below the 60
    // seconds a wait for the child's own end would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(sleeper.Running());

    const ChildRun run = RunChild("sleep", Args({"60"}), 100ms);
    EXPECT_FALSE(run.finished) << "killed after the limit";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ChildProcess, RunChildGivesTheExitStatusAndTakesInput) {
    ChildProcess::Options options = Args({"-c", "read line; echo \"got $line\"; echo bad >&2; exit 3"});
    options.input = "words\n";
    const ChildRun run = RunChild("sh", options, 30s);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "got words\n");
    EXPECT_EQ(run.err, "bad\n");

    const ChildRun missing = RunChild("/nonexistent/program", {}, 30s);
    EXPECT_TRUE(missing.finished);
    EXPECT_EQ(missing.status, 127) << "the exec failed in the child";
}

TEST(ChildProcess, StandardErrorCanBeATerminal) {
    ChildProcess::Options options = Args({"-c", "if [ -t 2 ]; then echo terminal >&2; else echo pipe >&2; fi"});
    options.errorIsTerminal = true;
    const ChildRun run = RunChild("sh", options, 30s);
    EXPECT_EQ(run.status, 0);
    // Searched for rather than compared whole, since a terminal usually turns the line end into
    // "\r\n".
    EXPECT_NE(run.err.find("terminal"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace mowra_test

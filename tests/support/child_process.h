// A program run by a test as its child process, which never outlives the
// test: the destructor kills and reaps it, and the kernel kills it when the
// test runner itself dies (PR_SET_PDEATHSIG; ctest's time-out, say). Its
// standard output and error are read as they come, on a thread of their own,
// and every wait for it is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mowra_test {

struct ChildExit {
    bool ended = false;  // false: still running when the wait gave up
    int status = -1;     // the exit status, 0..255, when it exited
    int signal = 0;      // the signal that ended it, when one did
};

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args;  // after the program's name
        // The child's whole environment ("NAME=value"); unset: the test's.
        std::optional<std::vector<std::string>> environment;
        // Standard input: this text, then its end. With inputIsTerminal a
        // pseudo-terminal types it, then Ctrl+D; with keepInputOpen it is a
        // pipe the test writes to (WriteInput) and closes (CloseInput).
        std::string input;
        bool inputIsTerminal = false;
        bool keepInputOpen = false;
        bool errorIsTerminal = false;  // standard error read through a pseudo-terminal
        int deathSignal = SIGKILL;     // what reaches it when the test process dies
    };

    // A program without a slash is looked up on PATH.
    ChildProcess(const std::string& program, Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // What it has written so far.
    std::string Output() const;
    std::string Errors() const;
    // Until `text` shows in its output (or errors) from byte `from` on, or
    // the limit passes, or the stream ends without it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit, std::size_t from = 0);
    bool WaitForErrors(const std::string& text, std::chrono::milliseconds limit, std::size_t from = 0);

    void Signal(int signal) const;
    bool WriteInput(const std::string& text);
    void CloseInput();

    // Its end, waited for at most `limit` (ended false: it runs on).
    ChildExit Wait(std::chrono::milliseconds limit);
    // `signal`, then up to `grace` for it to end, then SIGKILL.
    ChildExit Stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(5));
    bool Running();

private:
    bool Reap(bool block);
    void ReadStreams();
    bool WaitForText(std::string ChildProcess::*stream, const std::string& text, std::chrono::milliseconds limit,
                     std::size_t from);

    pid_t pid_ = -1;
    std::optional<ChildExit> exit_;
    int input_ = -1;          // our end of standard input
    int inputTerminal_ = -1;  // master of the input terminal: its echo is drained
    int output_ = -1;
    int errors_ = -1;         // a pipe or a terminal's master
    int wake_[2] = {-1, -1};  // ends the reading thread
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    int openStreams_ = 0;
    std::thread reader_;
};

// `program` is an executable file in a folder on PATH.
bool OnPath(const std::string& program);

// A whole run: the program to its end, killed after `limit`.
struct ChildRun {
    bool finished = false;  // false: killed after the limit, or never started
    int status = -1;        // exit status when it exited, else -1
    int signal = 0;
    std::string out;
    std::string err;
};
ChildRun RunChild(const std::string& program, ChildProcess::Options options, std::chrono::milliseconds limit);

}  // namespace mowra_test

/*
 * Starts a program with its standard streams redirected, collects what it writes, and sees to its
 * end. The constructor forks and then starts a reader thread, which appends to out_ and err_ under
 * mutex_ and wakes the waits through changed_. Reap alone collects the exit status and keeps it in
 * exit_ for the other calls. Neither pid_ nor exit_ is guarded by the mutex, so the calls that
 * signal or wait for the child belong on one thread.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tests/support/wait_until.h"

extern char** environ;

namespace mowra_test {

namespace {

// Both ends close on exec: a child started meanwhile by another thread
// keeps none of them open.
bool Pipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pseudo-terminal: the master stays here, the child gets the slave.
bool OpenTerminal(int& master, int& slave) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const char* name = ::ptsname(master);
    slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    return slave >= 0;
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

ChildExit ExitOf(int raw) {
    ChildExit exit;
    exit.ended = true;
    if (WIFEXITED(raw)) exit.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) exit.signal = WTERMSIG(raw);
    return exit;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, Options options) {
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // argv only points into args, so args must be complete here and stay alive until the exec: a
    // later push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (std::string& e : *options.environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char* const* env = options.environment ? envp.data() : environ;

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int inSlave = -1, errSlave = -1;
    const bool inputPipe = !options.inputIsTerminal;
    if (!Pipe(wake_) || !Pipe(out) || (inputPipe && !Pipe(in)) ||
        (options.inputIsTerminal && !OpenTerminal(inputTerminal_, inSlave)) ||
        (options.errorIsTerminal ? !OpenTerminal(errors_, errSlave) : !Pipe(err))) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &inSlave, &errSlave}) CloseFd(*fd);
        CloseFd(inputTerminal_);
        CloseFd(errors_);
        return;
    }
    const int childIn = inputPipe ? in[0] : inSlave;
    const int childErr = options.errorIsTerminal ? errSlave : err[1];
    // execvpe searches the PATH of the test process, even when options.environment carries
    // another.
    const bool searchPath = program.find('/') == std::string::npos;
    const pid_t parent = ::getpid();
    const int deathSignal = options.deathSignal;

    // PR_SET_PDEATHSIG follows the thread that forks, not the whole process: a child started from
    // a short-lived thread is signalled when that thread ends.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, deathSignal);
        if (::getppid() != parent) _exit(127);  // the test died before the line above
        ::dup2(childIn, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(childErr, STDERR_FILENO);
        if (searchPath)
            ::execvpe(argv[0], argv.data(), env);
        else
            ::execve(argv[0], argv.data(), env);
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the test runner. Started() is true even so, and the caller sees status 127.
        _exit(127);
    }
    // Only the child holds its ends now, so ours see its end.
    for (int* fd : {&in[0], &out[1], &err[1], &inSlave, &errSlave}) CloseFd(*fd);
    output_ = out[0];
    if (!options.errorIsTerminal) errors_ = err[0];
    input_ = in[1];
    if (pid_ < 0) {
        pid_ = -1;
        for (int* fd : {&output_, &errors_, &input_, &inputTerminal_}) CloseFd(*fd);
        return;
    }
    if (options.inputIsTerminal) {
        WriteAll(inputTerminal_, options.input + "\x04");  // Ctrl+D: end of input
    } else {
        WriteAll(input_, options.input);
        if (!options.keepInputOpen) CloseFd(input_);
    }
    // Set before the thread exists, so no lock is needed. Left at 0, it would tell WaitForText and
    // Reap that both streams had already ended.
    openStreams_ = 2;
    reader_ = std::thread([this] { ReadStreams(); });
}

ChildProcess::~ChildProcess() {
    // Once exit_ is set the child has been reaped, and its pid may belong to another process.
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        Reap(true);
    }
    if (reader_.joinable()) {
        // A grandchild may hold the streams open: the reader is told to stop.
        const char stop = 0;
        if (::write(wake_[1], &stop, 1) < 0) {
        }
        reader_.join();
    }
    // Only after the join: the reader polls these numbers, and a closed one could be reused for
    // another file.
    for (int* fd : {&output_, &errors_, &input_, &inputTerminal_, &wake_[0], &wake_[1]}) CloseFd(*fd);
}

void ChildProcess::ReadStreams() {
    // The local copies go to -1 as the streams end, which poll skips; the members keep the
    // descriptors for the destructor to close.
    int out = output_, err = errors_;
    for (;;) {
        pollfd fds[4] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {inputTerminal_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[3].revents != 0) break;
        char buffer[8192];
        if (fds[2].revents != 0) {
            // The terminal echoes what it was sent: drained, so it never fills.
            if (::read(inputTerminal_, buffer, sizeof buffer) <= 0) fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out : err;
            // Any event leads to a read, not just POLLIN: a hang-up arrives as POLLHUP, and the
            // read then tells remaining data from the end.
            if (fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            if (n > 0) {
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            } else {
                fd = -1;  // its end (a terminal's is EIO once the child has gone)
                --openStreams_;
            }
            changed_.notify_all();
        }
        if (out < 0 && err < 0) break;
    }
    std::lock_guard lock(mutex_);
    // After a wake-up or a failed poll a stream may still be open; 0 releases the waits, as
    // nothing more will be read.
    openStreams_ = 0;
    changed_.notify_all();
}

std::string ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::Errors() const {
    std::lock_guard lock(mutex_);
    return err_;
}

bool ChildProcess::WaitForText(std::string ChildProcess::*stream, const std::string& text,
                               std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock lock(mutex_);
    const std::string& seen = this->*stream;
    // The match must begin at `from` or later: in "ready\nready\n", 6 finds the second "ready",
    // which starts at byte 6.
    const auto found = [&] { return seen.size() > from && seen.find(text, from) != std::string::npos; };
    changed_.wait_for(lock, limit, [&] { return found() || openStreams_ == 0; });
    // The wait also ends when the streams do, so its own result would not tell whether the text
    // came.
    return found();
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit, std::size_t from) {
    return WaitForText(&ChildProcess::out_, text, limit, from);
}

bool ChildProcess::WaitForErrors(const std::string& text, std::chrono::milliseconds limit, std::size_t from) {
    return WaitForText(&ChildProcess::err_, text, limit, from);
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0 && !exit_) ::kill(pid_, signal);
}

bool ChildProcess::WriteInput(const std::string& text) { return input_ >= 0 && WriteAll(input_, text); }

void ChildProcess::CloseInput() { CloseFd(input_); }

// Later calls answer from exit_, since waitpid hands over a child's status only once. Without
// `block` a running child makes waitpid return 0, which is not pid_, so the result is false.
bool ChildProcess::Reap(bool block) {
    if (exit_) return true;
    if (pid_ <= 0) return false;
    int raw = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return false;
    exit_ = ExitOf(raw);
    // What it wrote just before it ended is read before anyone looks.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [this] { return openStreams_ == 0; });
    return true;
}

ChildExit ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return {};
    if (!WaitUntil([this] { return Reap(false); }, limit)) return {};
    return *exit_;
}

// The result tells what really ended it: a child that ignores SIGTERM comes back with signal 9
// after the grace.
ChildExit ChildProcess::Stop(int signal, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return {};
    Signal(signal);
    ChildExit exit = Wait(grace);
    if (exit.ended) return exit;
    ::kill(pid_, SIGKILL);
    Reap(true);
    return *exit_;
}

// More than a query: it reaps a child that has ended, and may wait for its streams.
bool ChildProcess::Running() { return pid_ > 0 && !Reap(false); }

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // For "/a:/b" (5 characters) the rounds cover 0 to 2 and 3 to 5, then start is 6 and the loop
    // ends. An unset PATH gives one round with an empty folder, which is skipped.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

ChildRun RunChild(const std::string& program, ChildProcess::Options options, std::chrono::milliseconds limit) {
    ChildRun run;
    ChildProcess child(program, std::move(options));
    if (!child.Started()) {
        run.err = "could not start " + program;
        return run;
    }
    ChildExit exit = child.Wait(limit);
    run.finished = exit.ended;
    if (!exit.ended) exit = child.Stop(SIGKILL, std::chrono::milliseconds(0));
    // A run killed at its limit keeps status -1 and signal 0, so a SIGKILL in run.signal did not
    // come from here. Its output up to then is still returned.
    if (run.finished) {
        run.status = exit.status;
        run.signal = exit.signal;
    }
    run.out = child.Output();
    run.err = child.Errors();
    return run;
}

}  // namespace mowra_test

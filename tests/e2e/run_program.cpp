/*
 * Runs a program as a child process whose output goes to temporary files, and decodes PNG shots
 * for comparison. The parent polls the child until it exits or the deadline passes, and may send
 * it one signal on the way. Files let the parent reread standard error while the child is still
 * writing, with no pipe that could fill up and block it.
 */
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void DieWithParent(pid_t parent, int signal) {
    // Ask for the signal before checking the parent: in the reverse order, a parent dying between
    // the two calls would go unnoticed.
    prctl(PR_SET_PDEATHSIG, signal);
    if (getppid() != parent) _exit(127);
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs) {
    return RunProgram(path, environment, timeoutMs, RunOptions{});
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs,
                         const RunOptions& options) {
    ProgramResult result;
    char errTemplate[] = "/tmp/mowra_e2e_stderr_XXXXXX";
    char outTemplate[] = "/tmp/mowra_e2e_stdout_XXXXXX";
    const int errFd = mkstemp(errTemplate);
    // A failed setup returns the default result, which has finished = false just like a timeout.
    if (errFd < 0) return result;
    const int outFd = mkstemp(outTemplate);
    if (outFd < 0) {
        close(errFd);
        std::remove(errTemplate);
        return result;
    }

    // These arrays borrow the callers' strings, which outlive the call, and execve needs the
    // closing null in both.
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent, SIGKILL);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails, so a program that cannot be started shows up as exit
        // status 127.
        _exit(127);
    }
    close(errFd);
    close(outFd);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The blocking wait after the kill reaps the child, so no zombie is left.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        const auto due = [&] {
            if (options.signalWhenTrue) return options.signalWhenTrue();
            return ReadWhole(errTemplate).find(options.signalWhen) != std::string::npos;
        };
        // The child has not been reaped yet here, so pid still names it. The signalled flag keeps
        // this to one signal per run.
        if (options.signal != 0 && !result.signalled && due()) {
            if (options.beforeSignal) options.beforeSignal(pid);
            kill(pid, options.signal);
            result.signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the status only reflects our own SIGKILL, so exitStatus stays -1 and
    // termSignal stays 0.
    if (result.finished && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (result.finished && WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    result.standardError = ReadWhole(errTemplate);
    result.standardOutput = ReadWhole(outTemplate);
    std::remove(errTemplate);
    std::remove(outTemplate);
    return result;
}

// Without a newline, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool ReadPng(const std::string& path, RgbImage& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: 240 x 320 in RGB takes
    // 230400 bytes.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // On failure here, out already has its new size, so callers must go by the return value.
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

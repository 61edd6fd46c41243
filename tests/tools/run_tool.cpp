/*
 * Runs a program in a forked child and gathers its exit status and output. Unnamed temporary files
 * stand in for the standard streams, with pseudo-terminals replacing input or error on request.
 * Input for the file is written before the fork, input for a terminal after it. One loop then
 * serves the terminals while it watches for the child's end, the stop text and the time limit, and
 * the output files are read once the child has been reaped.
 */
#include "tests/tools/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tooltest {

namespace {

// The rewind is needed because the child wrote through a duplicate of this descriptor, and
// duplicates share one file offset, which now stands at the end.
std::string ReadAll(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// An unnamed temporary file, for one standard stream.
int TemporaryFile()
{
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/mowra_tool_run_XXXXXX";
    const int fd = mkstemp(name);
    // With the name gone, the file lives until its last descriptor is closed, so nothing stays
    // behind in /tmp.
    if (fd >= 0) unlink(name);
    return fd;
}

// A pseudo-terminal: the master end stays here, the child gets the slave.
struct Terminal {
    int master = -1;
    int slave = -1;
    // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps either end from
    // becoming the test's own controlling terminal. After a failure halfway, the destructor closes
    // what was opened.
    bool Open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const char* name = ptsname(master);
        slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
        return slave >= 0;
    }
    ~Terminal()
    {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

// write may take part of the text, so the loop goes on from where it stopped; an error ends it
// without a report.
void WriteAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string ToolRun::FirstErrorLine() const
{
    return err.substr(0, err.find('\n'));
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options)
{
    ToolRun run;
    const int outFd = TemporaryFile();
    const int errFd = TemporaryFile();
    const int inFd = TemporaryFile();
    Terminal inTerminal, errTerminal;
    if (outFd < 0 || errFd < 0 || inFd < 0 || (options.stdinIsTerminal && !inTerminal.Open()) ||
        (options.stderrIsTerminal && !errTerminal.Open())) {
        run.err = "could not prepare the child's streams";
        return run;
    }
    WriteAll(inFd, options.input);
    // The child inherits this offset. Without the rewind it would start at the end of the file and
    // read nothing.
    lseek(inFd, 0, SEEK_SET);

    // The pointers lead into program and args, which outlive the call; execv needs the null at the
    // end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(options.stdinIsTerminal ? inTerminal.slave : inFd, STDIN_FILENO);
        dup2(outFd, STDOUT_FILENO);
        dup2(options.stderrIsTerminal ? errTerminal.slave : errFd, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached when execv failed. _exit skips the exit handlers and stream buffers copied from
        // the test process.
        _exit(127);
    }
    if (pid < 0) {
        run.err = "fork failed";
        return run;
    }
    // Only the child holds the slaves now, so the masters see its end.
    if (inTerminal.slave >= 0) close(inTerminal.slave), inTerminal.slave = -1;
    if (errTerminal.slave >= 0) close(errTerminal.slave), errTerminal.slave = -1;
    // The terminal takes Ctrl+D as end of input at the start of a line, so the input should end
    // with a line end.
    if (options.stdinIsTerminal) WriteAll(inTerminal.master, options.input + "\x04");  // Ctrl+D: end of input

    std::string terminalErr;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    int raw = 0;
    for (;;) {
        // The wait of up to 50 ms in poll also paces the loop; without a terminal the 10 ms sleep
        // does that.
        if (errTerminal.master >= 0) {
            pollfd p{errTerminal.master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t n = read(errTerminal.master, buffer, sizeof buffer);
                if (n > 0) terminalErr.append(buffer, static_cast<std::size_t>(n));
            }
        } else {
            usleep(10000);
        }
        if (options.stdinIsTerminal) {
            // The terminal echoes what it was sent: drain it so it never fills.
            char buffer[4096];
            pollfd p{inTerminal.master, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && read(inTerminal.master, buffer, sizeof buffer) < 0) {
            }
        }
        // Checked before the stop text and the deadline, so a child that has already ended keeps
        // its own status.
        if (waitpid(pid, &raw, WNOHANG) == pid) break;
        // The search covers everything collected so far, so a text split over two reads is still
        // found. terminalErr is filled from the terminal alone, so stopOnError needs
        // stderrIsTerminal.
        if (!options.stopOnError.empty() && terminalErr.find(options.stopOnError) != std::string::npos) {
            kill(pid, SIGTERM);
            waitpid(pid, &raw, 0);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
    }
    if (errTerminal.master >= 0) {
        // What the child wrote just before it ended.
        char buffer[4096];
        for (pollfd p{errTerminal.master, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
            const ssize_t n = read(errTerminal.master, buffer, sizeof buffer);
            if (n <= 0) break;
            terminalErr.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // A child ended by SIGTERM or SIGKILL did not exit by itself and gives -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadAll(outFd);
    run.err = options.stderrIsTerminal ? terminalErr : ReadAll(errFd);
    close(outFd);
    close(errFd);
    close(inFd);
    return run;
}

}  // namespace tooltest

// Runs one of the tools as a child process and collects what it did: its exit
// status, standard output and standard error. Standard input can be text or a
// terminal, standard error a file or a terminal.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tooltest {

struct RunOptions {
    std::string input;                // standard input, when it is no terminal
    bool stdinIsTerminal = false;     // a pseudo-terminal that sends `input`, then end of input
    bool stderrIsTerminal = false;    // standard error read through a pseudo-terminal
    std::chrono::seconds limit{120};  // killed after this long
    std::string stopOnError;          // once the terminal on standard error shows this, SIGTERM
};

struct ToolRun {
    int status = -1;  // the exit status; -1 when killed by a signal or not started
    std::string out;
    std::string err;
    std::string FirstErrorLine() const;
};

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tooltest

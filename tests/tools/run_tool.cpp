/*
 * Starts the tool through ChildProcess, waits for it to end or for an awaited error text, then
 * copies its exit status and both output streams into a ToolRun.
 */
#include "tests/tools/run_tool.h"

#include <csignal>

#include "tests/support/child_process.h"

namespace tooltest {

std::string ToolRun::FirstErrorLine() const { return err.substr(0, err.find('\n')); }

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    ToolRun run;
    mowra_test::ChildProcess::Options child;
    child.args = args;
    child.input = options.input;
    child.inputIsTerminal = options.stdinIsTerminal;
    child.errorIsTerminal = options.stderrIsTerminal;
    mowra_test::ChildProcess tool(program, child);
    if (!tool.Started()) {
        run.err = "could not start " + program;
        return run;
    }
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(options.limit);
    mowra_test::ChildExit exit;
    // If the text does not appear within the limit, control falls to Wait, which gets the full
    // limit again, so such a run can last about twice the limit before SIGKILL.
    if (!options.stopOnError.empty() && tool.WaitForErrors(options.stopOnError, limit))
        exit = tool.Stop(SIGTERM, limit);
    else
        exit = tool.Wait(limit);
    if (!exit.ended) exit = tool.Stop(SIGKILL, std::chrono::milliseconds(0));
    run.status = exit.status;
    run.out = tool.Output();
    run.err = tool.Errors();
    return run;
}

}  // namespace tooltest

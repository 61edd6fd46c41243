/*
 * Starts the server binary with test defaults and learns from its error output which port it got.
 * The constructor builds the arguments and environment, starts the process, then waits for the
 * listening line and stores the port in the endpoint. Status queries use that endpoint, and a port
 * still 0 marks a server that never came up.
 */
#include "tests/support/child_server.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <string_view>

#include "tests/support/test_store.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace mowra::server::testing {

namespace {

std::vector<std::string> ServerArgs(std::vector<std::string> extra) {
    if (std::find(extra.begin(), extra.end(), "--store") == extra.end()) {
        const std::vector<std::string> store = TestStoreArgs();
        extra.insert(extra.end(), store.begin(), store.end());
    }
    // Port 0 lets the system choose a free port, so servers of parallel tests do not collide. The
    // caller's options follow these defaults.
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--request-timeout", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// AddressSanitizer keeps freed memory in quarantine, which would read as
// growth; without it the resident size shows what the server keeps.
std::vector<std::string> ServerEnvironment() {
    std::vector<std::string> env;
    // An inherited ASAN_OPTIONS is left out so that the entry added below is the only one.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0");
    return env;
}

mowra_test::ChildProcess::Options ServerOptions(std::vector<std::string> extra) {
    mowra_test::ChildProcess::Options options;
    options.args = ServerArgs(std::move(extra));
    options.environment = ServerEnvironment();
    return options;
}

}  // namespace

ChildServer::ChildServer(const std::string& binary, std::vector<std::string> extra)
    : process_(binary, ServerOptions(std::move(extra))) {
    // The first line names the port it listens on.
    const std::string marker = "listening on 127.0.0.1:";
    if (!process_.WaitForErrors(marker, std::chrono::seconds(10))) return;
    std::string log;
    std::size_t at = 0;
    const bool whole = mowra_test::WaitUntil([&] {
        log = process_.Errors();
        at = log.find(marker) + marker.size();
        return log.find('\n', at) != std::string::npos;
    });
    if (whole) endpoint_.port = static_cast<std::uint16_t>(std::atoi(log.c_str() + at));
}

ChildServer::~ChildServer() { process_.Stop(SIGTERM); }

long ChildServer::Status(const std::string& key) const { return StatusNumber(endpoint_, key); }

}  // namespace mowra::server::testing

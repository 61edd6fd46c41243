// The real mowra-server program as a child process on an ephemeral loopback
// port, for tests that need the whole program (its memory, its options).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/test_store.h"

namespace mowra::server::testing {

class ChildServer {
public:
    // On the test's store (emptied first), unless `extra` names one.
    ChildServer(const std::string& binary, std::vector<std::string> extra);
    ~ChildServer();  // SIGTERM, SIGKILL after a grace
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    bool Running() const { return process_.Started() && endpoint_.port != 0; }
    int Pid() const { return process_.Pid(); }
    const Endpoint& ServerEndpoint() const { return endpoint_; }
    mowra_test::ChildProcess& Process() { return process_; }
    // Everything the server has logged so far.
    std::string LogText() const { return process_.Errors(); }
    // Until its log holds `text`: a line about a request reaches the pipe
    // from the server's own thread, often after the request's answer.
    bool LogSays(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return process_.WaitForErrors(text, limit);
    }
    // A number from the status answer, -1 when absent.
    long Status(const std::string& key) const;

private:
    mowra_test::ChildProcess process_;
    Endpoint endpoint_;
};

}  // namespace mowra::server::testing

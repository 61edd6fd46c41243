// A redis-server of the test's own: a free loopback port, a fresh data
// folder under the test's temporary directory, stopped (and the folder
// removed) when the object goes. Dies with the test process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ports.h"

namespace mowra::server::testing {

using mowra_test::FreeLoopbackPort;

class RedisProcess {
public:
    struct Settings {
        bool appendOnly = false;
        std::string appendFsync = "always";  // with appendOnly: always, everysec or no
    };

    RedisProcess() : RedisProcess(Settings{}) {}
    explicit RedisProcess(Settings settings);
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    bool Running() const { return process_ != nullptr; }
    std::uint16_t Port() const { return port_; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    const std::string& Folder() const { return folder_; }

    // Stops it: SIGTERM (it writes what it must and exits) or SIGKILL.
    void Stop(bool kill = false);
    // Starts it again on the same port and folder; false when it did not come up.
    bool Start();

    // Runs one command; its reply as text ("" for nil, numbers as digits).
    std::string Command(const std::vector<std::string>& args) const;

private:
    Settings settings_;
    std::string folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<mowra_test::ChildProcess> process_;
};

}  // namespace mowra::server::testing

// A redis-server of the test's own: a free loopback port, a fresh data
// folder under the test's temporary directory, stopped (and the folder
// removed) when the object goes. Dies with the test process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mowra::server::testing {

// A loopback port nothing listens on at the moment of asking.
std::uint16_t FreeLoopbackPort();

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

    bool Running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    const std::string& folder() const { return folder_; }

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
    pid_t pid_ = -1;
};

}  // namespace mowra::server::testing

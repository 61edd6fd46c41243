// nginx from Debian as a child of the test, on loopback: one process (no
// master, so nothing outlives the test), its configuration and temporary
// files in a folder of the test's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace mowra_test {

class NginxProcess {
public:
    // Where nginx is installed; empty when it is not.
    static std::string Binary();

    // Writes `folder`/nginx.conf with `http` (server blocks, upstreams) inside
    // its http block, starts nginx and waits until `port` accepts.
    NginxProcess(const std::string& folder, const std::string& http, std::uint16_t port);
    ~NginxProcess() { Stop(); }
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;

    bool Running() const { return up_; }
    // Gracefully (SIGQUIT: its logs are written out), killed when it lingers.
    void Stop();
    std::string ErrorLog() const;

private:
    std::string folder_;
    std::unique_ptr<ChildProcess> process_;
    bool up_ = false;
};

}  // namespace mowra_test

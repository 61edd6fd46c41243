// The real mowra-server program as a child process on an ephemeral loopback
// port, for tests that need the whole program (its memory, its options).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/server/loopback_client.h"
#include "tests/server/test_store.h"

extern char** environ;

namespace mowra::server::testing {

class ChildServer {
public:
    // On the test's store (emptied first), unless `extra` names one.
    ChildServer(const std::string& binary, std::vector<std::string> extra) {
        if (std::find(extra.begin(), extra.end(), "--store") == extra.end()) {
            const std::vector<std::string> store = TestStoreArgs();
            extra.insert(extra.end(), store.begin(), store.end());
        }
        logPath_ = ::testing::TempDir() + "mowra_server_" + std::to_string(::getpid()) + "_" +
                   std::to_string(counter_++) + ".log";
        std::vector<std::string> args = {binary, "--listen", "127.0.0.1:0", "--request-timeout", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        // AddressSanitizer keeps freed memory in quarantine, which would read
        // as growth; without it the resident size shows what the server keeps.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
        env.emplace_back("ASAN_OPTIONS=quarantine_size_mb=0");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        // The first line names the port it listens on.
        const std::string marker = "listening on 127.0.0.1:";
        for (int i = 0; i < 500 && endpoint_.port == 0; ++i) {
            std::ifstream log(logPath_);
            std::string line;
            while (std::getline(log, line)) {
                const std::size_t at = line.find(marker);
                if (at != std::string::npos) endpoint_.port = static_cast<std::uint16_t>(std::stoi(line.substr(at + marker.size())));
            }
            if (endpoint_.port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ChildServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::remove(logPath_.c_str());
    }

    bool Running() const { return pid_ > 0 && endpoint_.port != 0; }
    int pid() const { return pid_; }
    const Endpoint& endpoint() const { return endpoint_; }
    // Everything the server has logged so far.
    std::string LogText() const {
        std::ifstream log(logPath_);
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    }
    // A number from the status answer, -1 when absent.
    long Status(const std::string& key) {
        const std::string raw = Exchange(endpoint_, "GET /status HTTP/1.0\r\n\r\n").raw;
        const std::size_t at = raw.find("\"" + key + "\":");
        return at == std::string::npos ? -1 : std::atol(raw.c_str() + at + key.size() + 3);
    }

private:
    static inline int counter_ = 0;
    std::string logPath_;
    pid_t pid_ = -1;
    Endpoint endpoint_;
};

}  // namespace mowra::server::testing

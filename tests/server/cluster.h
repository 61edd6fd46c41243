// Several mowra-server processes sharing one redis-server, behind nginx
// configured with deploy/nginx-mowra.conf (its ports rewritten to free
// loopback ones): a player's requests spread over the processes. Everything
// is started here and stopped when the object goes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/server/commit_cutter.h"
#include "tests/support/child_server.h"
#include "tests/support/nginx_process.h"
#include "tests/support/redis_process.h"

namespace mowra::server::testing {

class Cluster {
public:
    struct Settings {
        int processes = 3;                    // as in deploy/nginx-mowra.conf
        std::vector<std::string> serverArgs;  // on top of --listen and --store
        RedisProcess::Settings redis;
        // The processes reach redis-server through a CommitCutter.
        bool cutCommits = false;
    };

    explicit Cluster(Settings settings);
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Redis, every process and nginx are up.
    bool Running() const;
    const Endpoint& ServerEndpoint() const { return endpoint_; }
    RedisProcess& Redis() { return redis_; }
    CommitCutter& Cutter() { return *cutter_; }
    int Processes() const { return static_cast<int>(servers_.size()); }

    // SIGKILL to process `index`, then the same program again on its port.
    bool KillAndRestart(int index);
    // nginx stopped and started again on the same port: it counts its
    // connections from 1 again.
    bool RestartNginx();
    // The same the moment process `index` logs its next move (at most
    // `limit` later): with --move-answer-delay, after the store took the
    // move and before its answer. `afterMove`: a move came first.
    bool KillAfterNextMove(int index, std::chrono::milliseconds limit, bool& afterMove);

    // Every log line of every process, killed ones too, without the time
    // stamp and program name.
    std::vector<std::string> Log() const;

private:
    bool StartServer(int index);

    Settings settings_;
    RedisProcess redis_;
    std::unique_ptr<CommitCutter> cutter_;
    std::vector<std::uint16_t> ports_;
    std::vector<std::unique_ptr<ChildServer>> servers_;
    std::vector<std::string> earlierLogs_;
    std::string folder_;
    std::unique_ptr<mowra_test::NginxProcess> nginx_;
    std::string nginxHttp_;  // its configuration, to start it again
    Endpoint endpoint_;
};

}  // namespace mowra::server::testing

// Several mowra-server processes sharing one redis-server, behind nginx
// configured with deploy/nginx-mowra.conf (its ports rewritten to free
// loopback ones): a player's requests spread over the processes. Everything
// is started here and stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/child_server.h"
#include "tests/server/redis_process.h"

namespace mowra::server::testing {

class Cluster {
public:
    struct Settings {
        int processes = 3;  // as in deploy/nginx-mowra.conf
        std::vector<std::string> serverArgs;  // on top of --listen and --store
        RedisProcess::Settings redis;
    };

    explicit Cluster(Settings settings);
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // Redis, every process and nginx are up.
    bool Running() const;
    const Endpoint& endpoint() const { return endpoint_; }
    RedisProcess& redis() { return redis_; }
    int processes() const { return static_cast<int>(servers_.size()); }

    // SIGKILL to process `index`, then the same program again on its port.
    bool KillAndRestart(int index);
    // nginx stopped and started again on the same port: it counts its
    // connections from 1 again.
    bool RestartNginx();

    // Every log line of every process, killed ones too, without the time
    // stamp and program name.
    std::vector<std::string> Log() const;

private:
    bool StartServer(int index);
    bool StartNginx();
    void StopNginx();

    Settings settings_;
    RedisProcess redis_;
    std::vector<std::uint16_t> ports_;
    std::vector<std::unique_ptr<ChildServer>> servers_;
    std::vector<std::string> earlierLogs_;
    std::string folder_;
    pid_t nginx_ = -1;
    Endpoint endpoint_;
};

}  // namespace mowra::server::testing

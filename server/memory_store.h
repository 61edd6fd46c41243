// The store in this process's memory: the default, for one process.
// Transactions run at once on the caller's thread and never conflict.
#pragma once

#include <deque>
#include <map>
#include <unordered_map>

#include "server/store.h"

namespace mowra::server {

class MemoryStore final : public Store {
public:
    MemoryStore() = default;

    void Run(const std::string& player, Transaction transaction, Done done) override;
    void SetWakeHandler(WakeHandler handler) override { wake_ = std::move(handler); }
    StoreCounts Counts() const override;
    std::string ProcessId() const override { return "this process"; }
    std::string Describe() const override { return "memory (this process only)"; }

private:
    class View;

    struct PlayerEntry {
        PlayerRecord record;
        WallMillis lastSeen = 0;
    };
    struct Stranger {
        int answers = 0;
        WallMillis since = 0;
    };

    std::unordered_map<std::string, PlayerEntry> players_;
    // Every name's request count, kept while the name is registered.
    std::unordered_map<std::string, std::uint64_t> serials_;
    std::map<std::uint64_t, GameRecord> games_;
    std::string pairingHolder_;
    std::unordered_map<std::string, Stranger> strangers_;
    std::deque<std::string> strangerOrder_;  // oldest first, for the bound
    std::uint64_t nextGameId_ = 1;
    WakeHandler wake_;
};

}  // namespace mowra::server

// The store in Redis, shared by any number of server processes.
//
// Transactions run on a few threads of their own, each with a synchronous
// hiredis connection, so that one transaction's round trips do not wait for
// another's: each is WATCH on the records it reads, the rules computed in
// C++, then MULTI ... EXEC; when another transaction (of this process or
// another) changed a watched record meanwhile, EXEC fails and the
// transaction runs again on fresh records.
// Held polls are woken through a pub/sub channel read by a thread of its own.
// Results come back to the lobby's io_context.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/redis_connection.h"
#include "server/store.h"

namespace mowra::server {

struct RedisStoreOptions {
    RedisAddress address;
    WallMillis silence = 30000;  // a player's request counter outlives its silence
    int timeoutMs = 2000;        // a command with no reply this long fails
};

class RedisStore final : public Store {
public:
    // Transactions in flight at once, each on its own connection. With
    // appendfsync always Redis answers an EXEC only after its fsync, and one
    // fsync covers every EXEC it read in the same turn: a process that has
    // more commits on their way gets more of them through each fsync (4
    // lanes let at most 4 moves share one). A waiting lane costs a parked
    // thread and an idle connection, nothing per request.
    static constexpr int kTransactionThreads = 16;

    RedisStore(boost::asio::io_context& io, RedisStoreOptions options, std::function<void(const std::string&)> log);
    ~RedisStore() override;

    // Connects every lane and subscribes to the wake channel; throws
    // RedisFailure when Redis cannot be reached or used (CheckServer).
    void Start();

    void Run(const std::string& player, Transaction transaction, Done done) override;
    void SetWakeHandler(WakeHandler handler) override { wake_ = std::move(handler); }
    StoreCounts Counts() const override;
    std::uint64_t RoundTrips() const override { return roundTrips_.load(); }
    std::string ProcessId() const override { return processId_; }
    std::string Describe() const override { return options_.address.Text(); }

private:
    class View;

    void RunNow(RedisConnection& connection, const Transaction& transaction, const Done& done);
    // Where a player's game was last seen: read with the player in one
    // round trip. Only a hint: a wrong one costs a round trip, no more.
    std::uint64_t GameHint(const std::string& name);
    void NoteGameHint(const std::string& name, std::uint64_t gameId);
    void Subscribe();
    // Refuses a Redis that wants a password not given, or would evict keys.
    void CheckServer(RedisConnection& connection);
    void Log(const std::string& line) const;

    boost::asio::io_context& io_;
    RedisStoreOptions options_;
    std::function<void(const std::string&)> log_;
    std::string processId_;
    std::string wakeChannel_;
    WakeHandler wake_;

    boost::asio::thread_pool worker_{kTransactionThreads};
    // A player's transactions go to one lane and run there in order, one at
    // a time, on the lane's own connection.
    struct Lane {
        boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
        std::unique_ptr<RedisConnection> connection = std::make_unique<RedisConnection>();
    };
    std::vector<Lane> lanes_;
    std::mutex hintMutex_;
    std::unordered_map<std::string, std::uint64_t> gameHints_;

    std::thread subscriber_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> subscribedOnce_{false};
    std::atomic<bool> unavailable_{false};  // logged once per outage
    std::mutex subscriberMutex_;
    int subscriberDescriptor_ = -1;

    std::atomic<std::size_t> players_{0}, games_{0}, gamesRunning_{0};
    std::atomic<std::uint64_t> roundTrips_{0};
};

}  // namespace mowra::server

// One synchronous hiredis connection, used from one thread at a time:
// commands are queued, then sent together and their replies read in one
// round trip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace mowra::server {

// Redis AUTH: a password, with a user name for Redis 6 ACLs. Never part of
// the address's text, never logged.
struct RedisAuth {
    std::string user;  // empty: the default user
    std::string password;
};

struct RedisAddress {
    std::string host;
    std::uint16_t port = 6379;
    int db = 0;
    RedisAuth auth;  // empty password: no AUTH
    std::string Text() const;
};

// "redis://HOST:PORT" or "redis://HOST:PORT/DB"; HOST an IPv4 address, an
// [IPv6] one or a name.
bool ParseRedisUrl(std::string_view text, RedisAddress& out);

// Thrown when the connection fails: the caller reconnects or gives up.
struct RedisFailure {
    std::string what;
};

class RedisConnection {
public:
    struct ReplyDeleter {
        void operator()(redisReply* reply) const;
    };
    using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

    RedisConnection() = default;
    ~RedisConnection();
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Connects, authenticates (when the address has a password) and selects
    // the database; `timeoutMs` bounds the connect and, when not 0, every
    // later read.
    void Connect(const RedisAddress& address, int timeoutMs);
    void Close();
    bool Connected() const { return context_ != nullptr; }
    int Descriptor() const;

    void Append(const std::vector<std::string>& args);
    // Sends what was appended and reads its replies (after any deferred).
    std::vector<ReplyPtr> RoundTrip();
    // Sends what was appended without waiting: its replies are skipped at
    // the next round trip.
    void SendDeferred();
    // Reads one reply, blocking (subscriptions).
    ReplyPtr ReadOne();

private:
    void Fail(const std::string& what);

    redisContext* context_ = nullptr;
    std::string pending_;  // commands appended since the last round trip, as sent
    void PushPending();
    std::size_t appended_ = 0;
    std::size_t deferred_ = 0;
};

}  // namespace mowra::server

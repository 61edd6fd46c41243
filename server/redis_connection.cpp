/*
 * Turns an address into a live hiredis connection and batches commands over it. Append only writes
 * to pending_; RoundTrip or SendDeferred hands those bytes to hiredis, while appended_ and
 * deferred_ count the replies still owed, so that each reply is matched to its command. A failed
 * connection is closed before RedisFailure is thrown, which leaves the object ready for another
 * Connect.
 */
#include "server/redis_connection.h"

#include <charconv>

#include <sys/time.h>

#include <hiredis/hiredis.h>

namespace mowra::server {

std::string RedisAddress::Text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return "redis://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + std::to_string(db);
}

// `out` is written only on success, and then as a whole: its auth becomes empty, so a password has
// to be set after parsing.
bool ParseRedisUrl(std::string_view text, RedisAddress& out) {
    constexpr std::string_view kScheme = "redis://";
    if (text.substr(0, kScheme.size()) != kScheme) return false;
    text.remove_prefix(kScheme.size());
    RedisAddress address;
    const std::size_t slash = text.find('/');
    std::string_view hostPort = text.substr(0, slash);
    if (slash != std::string_view::npos) {
        const std::string_view db = text.substr(slash + 1);
        // Two digits at most: databases 0 to 99, with no overflow.
        if (db.empty() || db.size() > 2) return false;
        int value = 0;
        for (char c : db) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        address.db = value;
    }
    // The last colon splits off the port, as an IPv6 host has its own: "[::1]:6379" gives "[::1]"
    // and "6379".
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = hostPort.substr(0, colon);
    const std::string_view port = hostPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':';
        if (!ok) return false;
    }
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(value);
    out = address;
    return true;
}

void RedisConnection::ReplyDeleter::operator()(redisReply* reply) const { freeReplyObject(reply); }

RedisConnection::~RedisConnection() { Close(); }

void RedisConnection::Connect(const RedisAddress& address, int timeoutMs) {
    Close();
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // The connect is bounded even when timeoutMs is 0: it then gets one second, while later reads
    // may block for good, as a subscription needs.
    context_ = redisConnectWithTimeout(address.host.c_str(), address.port,
                                       timeout.tv_sec || timeout.tv_usec ? timeout : timeval{1, 0});
    if (!context_ || context_->err) {
        // Copied before Close frees the context that holds the text.
        const std::string why = context_ ? context_->errstr : "out of memory";
        Close();
        throw RedisFailure{"cannot connect to " + address.Text() + ": " + why};
    }
    if (timeoutMs > 0) redisSetTimeout(context_, timeout);
    redisEnableKeepAlive(context_);
    if (!address.auth.password.empty()) {
        if (address.auth.user.empty())
            Append({"AUTH", address.auth.password});
        else
            Append({"AUTH", address.auth.user, address.auth.password});
        auto replies = RoundTrip();
        if (replies[0]->type == REDIS_REPLY_ERROR) {
            // Redis's reply names no password: it can be shown.
            const std::string why(replies[0]->str, replies[0]->len);
            Close();
            throw RedisFailure{"authentication refused by " + address.Text() + ": " + why};
        }
    }
    // A new connection starts in database 0, so only another one needs SELECT.
    if (address.db != 0) {
        Append({"SELECT", std::to_string(address.db)});
        auto replies = RoundTrip();
        if (replies[0]->type == REDIS_REPLY_ERROR) {
            const std::string why(replies[0]->str, replies[0]->len);
            Close();
            throw RedisFailure{"cannot select database " + std::to_string(address.db) + ": " + why};
        }
    }
}

// The queue and both counts go with the context: replies owed by the old connection will never
// come on a new one.
void RedisConnection::Close() {
    if (context_) redisFree(context_);
    context_ = nullptr;
    appended_ = 0;
    deferred_ = 0;
    pending_.clear();
}

int RedisConnection::Descriptor() const { return context_ ? context_->fd : -1; }

// Never returns, which callers rely on. The reason is taken from the context before Close frees
// it.
void RedisConnection::Fail(const std::string& what) {
    const std::string why = context_ && context_->err ? std::string(context_->errstr) : what;
    Close();
    throw RedisFailure{why};
}

// {"GET", "a"} becomes "*2\r\n$3\r\nGET\r\n$1\r\na\r\n". Lengths count bytes, so an argument may
// hold spaces or line breaks.
void RedisConnection::Append(const std::vector<std::string>& args) {
    if (!context_) throw RedisFailure{"not connected"};
    // Written in Redis's protocol here, and handed to hiredis once for the
    // whole round trip: its own formatting, command by command, cost more
    // than the rest of a transaction.
    auto number = [this](char lead, std::size_t value) {
        char digits[24];
        pending_.push_back(lead);
        pending_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        pending_.append("\r\n");
    };
    number('*', args.size());
    for (const std::string& arg : args) {
        number('$', arg.size());
        pending_.append(arg).append("\r\n");
    }
    ++appended_;
}

void RedisConnection::PushPending() {
    if (pending_.empty()) return;
    // hiredis copies the bytes, so pending_ can be cleared at once. It takes them as one command
    // however many they hold; the replies are counted by appended_.
    const int queued = redisAppendFormattedCommand(context_, pending_.data(), pending_.size());
    pending_.clear();
    if (queued != REDIS_OK) Fail("cannot queue a command");
}

// Replies come in the order sent, so deferred ones are read first: with 2 deferred and 3 appended,
// five are read and the last three returned. An error reply from Redis is returned like the
// others, for the caller to check.
std::vector<RedisConnection::ReplyPtr> RedisConnection::RoundTrip() {
    std::vector<ReplyPtr> replies;
    const std::size_t skip = deferred_;
    const std::size_t count = appended_;
    deferred_ = 0;
    appended_ = 0;
    if (count == 0 && skip == 0) return replies;
    PushPending();
    for (std::size_t i = 0; i < skip + count; ++i) {
        void* raw = nullptr;
        if (redisGetReply(context_, &raw) != REDIS_OK || !raw) Fail("no reply");
        ReplyPtr reply(static_cast<redisReply*>(raw));
        if (i >= skip) replies.push_back(std::move(reply));
    }
    return replies;
}

void RedisConnection::SendDeferred() {
    if (appended_ == 0) return;
    PushPending();
    int done = 0;
    // One write may send only part of the buffer; done is set once it is empty.
    while (!done)
        if (redisBufferWrite(context_, &done) != REDIS_OK) Fail("cannot send");
    // Added, not assigned: several deferred sends may precede the next round trip.
    deferred_ += appended_;
    appended_ = 0;
}

// Leaves the counts alone, so it suits messages that answer no command; replies still owed would
// be returned here first.
RedisConnection::ReplyPtr RedisConnection::ReadOne() {
    void* raw = nullptr;
    if (!context_ || redisGetReply(context_, &raw) != REDIS_OK || !raw) Fail("connection lost");
    return ReplyPtr(static_cast<redisReply*>(raw));
}

}  // namespace mowra::server

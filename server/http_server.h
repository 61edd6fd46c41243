// The network side of the game server: accepts connections, reads one HTTP
// request per connection, hands game queries to the lobby and writes the
// answer, then closes.
//
// The connections and the lobby run on one io_context thread. Each request
// costs microseconds of work against the syscalls around it, so a single
// thread keeps the lobby free of locks and its order of events obvious. What
// would stall it runs elsewhere and posts its result back: the computer
// partner's search (seconds at depth) on a worker thread of the lobby, and with
// a Redis store, its transactions on the store's lane threads and its wake
// channel on a thread of its own (redis_store.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/address_limits.h"
#include "server/lobby.h"
#include "server/options.h"

namespace mowra::server {

class WebSite;
class BridgedConnections;

// Open connections, overall and per client address.
struct ConnectionCounts {
    ConnectionCounts(std::size_t maxOpen, AddressLimitOptions options) : max(maxOpen), limits(options) {}
    std::size_t open = 0;
    std::size_t max;
    AddressLimits limits;
};

// One open connection's place in the connection limits. Whoever holds the
// connection holds its slot - the game's HTTP handling, the bridge, a static
// file's answer - and destroying the slot (with the connection) frees it.
// It may outlive the server.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(ConnectionSlot&& other) noexcept { *this = std::move(other); }
    ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() { Release(); }

    // A place among all open connections; an empty slot when they are full.
    static ConnectionSlot Open(const std::shared_ptr<ConnectionCounts>& counts);
    // Counts the connection under its client's address too (once; the
    // address may be known only from its request head). False when that
    // address has its limit open already: close the connection.
    bool CountUnder(const std::string& address);
    bool CountedUnderAddress() const { return counted_; }
    explicit operator bool() const { return counts_ != nullptr; }
    void Release();

private:
    std::shared_ptr<ConnectionCounts> counts_;
    std::string key_;  // the address it counts under, empty for none
    bool counted_ = false;
};

struct ServerStats {
    LobbyStats lobby;
    std::size_t connections = 0;             // open now
    std::uint64_t requestsServed = 0;        // answers written
    std::uint64_t connectionsRefused = 0;    // closed at once: too many open
    std::uint64_t connectionsDropped = 0;    // closed without an answer: too large, too slow, broken
    std::uint64_t registrationsRefused = 0;  // REJ for an address over its registration limits
};

class Server {
public:
    // With no store given, players and games live in this process's memory.
    Server(boost::asio::io_context& io, ServerOptions options, BotChooser bot = {}, EventLog log = {},
           std::shared_ptr<Store> store = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts accepting. Throws boost::system::system_error when the
    // address cannot be bound.
    void Start();
    // Stops accepting; connections already open finish.
    void Stop();

    boost::asio::ip::tcp::endpoint LocalEndpoint() const;
    ServerStats Stats() const;

private:
    class Session;
    friend class Session;

    void Accept();
    std::string StatusBody() const;
    // With --trust-proxy: `peer` is the balancer (loopback, or a --balancer
    // address), whose X-Real-IP and X-Mowra-Order are believed.
    bool FromBalancer(const boost::asio::ip::address& peer) const;
    // Lines driven by what clients send: at most a few a second.
    void LogLimited(const std::string& line);

    ServerOptions options_;
    EventLog log_;
    std::shared_ptr<ConnectionCounts> counts_;
    std::shared_ptr<Store> store_;
    Lobby lobby_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint acceptPeer_;  // filled by each accept
    boost::asio::steady_timer acceptPause_;
    bool acceptPaused_ = false;
    ServerStats stats_;
    std::unordered_set<Session*> sessions_;
    std::unique_ptr<WebSite> web_;  // with --web: requests for other paths go there
    std::shared_ptr<BridgedConnections> bridged_;
    EventLog clientLog_;  // refusals of connections and registrations: the lobby's limit
};

}  // namespace mowra::server

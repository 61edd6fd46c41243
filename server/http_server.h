// The network side of the game server: accepts connections, reads one HTTP
// request per connection, hands game queries to the lobby and writes the
// answer, then closes.
//
// One io_context thread runs everything. Each request costs microseconds of
// work against the syscalls around it, so a single thread keeps the lobby free
// of locks and its order of events obvious. Only the computer partner's search,
// which can take seconds at depth, runs on a worker thread of the lobby.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/lobby.h"
#include "server/options.h"

namespace mowra::server {

class WebSite;

struct ServerStats {
    LobbyStats lobby;
    std::size_t connections = 0;          // open now
    std::uint64_t requestsServed = 0;     // answers written
    std::uint64_t connectionsRefused = 0; // closed at once: too many open
    std::uint64_t connectionsDropped = 0; // closed without an answer: too large, too slow, broken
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

    ServerOptions options_;
    EventLog log_;
    Lobby lobby_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint acceptPeer_;  // filled by each accept
    boost::asio::steady_timer acceptPause_;
    bool acceptPaused_ = false;
    ServerStats stats_;
    std::unordered_set<Session*> sessions_;
    std::unique_ptr<WebSite> web_;  // with --web: requests for other paths go there
};

}  // namespace mowra::server

// The WebSocket bridge: a page cannot open TCP connections, so the browser
// build carries each of the game's connections as one binary WebSocket. The
// bridge opens a TCP connection to this server's own game port for each, and
// copies bytes both ways unchanged: the request reaches the same HTTP
// handling, with the same time-outs and limits, as from a TCP client. The
// server's close of the connection closes the WebSocket; the WebSocket's
// close ends the client's side of the connection. The game port takes each
// such connection as its page's (BridgedConnections): the lobby sees the
// page's own address, and its names are bound to the page.
//
// Refused: anything but a WebSocket upgrade (400), a text message or a frame
// WebSockets forbid (the WebSocket is closed), a message over
// kMaxBridgeMessage bytes (closed as too big).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "server/request.h"
#include "server/types.h"

namespace mowra::server {

inline constexpr std::size_t kMaxBridgeMessage = kMaxRequestHead;

// The game connections the bridge opened to this server, by the bridge's own
// end of each (a loopback address and port, bound before connecting): the
// game port takes a connection from there as the page's, with the page's
// address and order, and whatever the page wrote into the request's head
// cannot pass for a balancer's word. An entry stays until the game port has
// accepted its connection, even when the bridge has closed meanwhile (a
// request it wrote may still wait in the accept queue), or until it is
// kUnclaimedFor old.
class BridgedConnections {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kUnclaimedFor{30};

    void Add(const boost::asio::ip::tcp::endpoint& bridgeEnd, Sender page, Clock::time_point now = Clock::now());
    // The page a connection from `peer` carries, once; nothing for any other.
    std::optional<Sender> Claim(const boost::asio::ip::tcp::endpoint& peer);
    std::size_t size() const { return byEnd_.size(); }

private:
    struct Entry {
        Sender page;
        Clock::time_point added;
    };
    std::map<boost::asio::ip::tcp::endpoint, Entry> byEnd_;
    std::deque<std::pair<Clock::time_point, boost::asio::ip::tcp::endpoint>> byAge_;
};

// What the bridge reads of a request head (all of `received`): whether it
// asks for a WebSocket upgrade, and the page it names. A page names itself with a random token of its own making in the
// bridge's address (/mowra/bridge?page=TOKEN, 16 to 128 letters, digits, '-'
// or '_'), the same for every connection of the page: a name it registers
// belongs to that page (and its address) alone.
struct BridgeRequest {
    bool upgrade = false;
    unsigned version = 10;  // the HTTP version to refuse it in
    bool badPage = false;   // a page token that is not well-formed: refused
    std::string page;       // empty when none was given
};
BridgeRequest ReadBridgeRequest(std::string_view received);

// Who the page is to the lobby: its address, and with a token a digest of it
// ("ADDR#HEX"), so that two pages behind one address are two clients and no
// token is written to the log.
std::string PageAddress(const std::string& clientAddress, std::string_view page);

// True when a request head (up to its empty line) carries a header that a
// balancer in front writes (X-Real-IP, X-Mowra-Order, X-Forwarded-*,
// Forwarded, ...). The game never writes one; over the bridge only a page
// forging its address or order does.
bool HasProxyHeader(std::string_view head);

struct BridgeSetup {
    boost::asio::ip::tcp::endpoint game;  // this server's game port
    Millis handshakeTimeout{5000};
    Millis writeTimeout{5000};                 // a page that takes no byte for this long is closed
    std::shared_ptr<std::size_t> openBridges;  // counts the bridges alive
    std::shared_ptr<BridgedConnections> bridged;
    EventLog log;
};

// Starts a bridge on a connection whose request head (all of `received`)
// asks for the bridge's path. `client` is the page's address and order as
// the server read them from the connection (or a trusted balancer's head);
// `slot` is the connection's place in the limits, held while it is open.
void StartBridge(boost::asio::ip::tcp::socket socket, std::string received, const Sender& client,
                 std::shared_ptr<void> slot, const BridgeSetup& setup);

}  // namespace mowra::server

// Attacks on the server's edge, each against the real mowra-server program on
// loopback: one address flooding registrations or connections while others
// play, and pages behind the WebSocket bridge acting for another page. Other
// loopback addresses (127.0.0.2, ...) stand for other clients. Every attack is
// bounded in connections and time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "tests/server/child_server.h"
#include "tests/server/loopback_client.h"

namespace mowra::server::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// MOWRA_EDGE_SERVER_BIN runs the suite against another build (e.g. an older
// one, to see what these attacks did to it).
std::string ServerBinary() {
    const char* other = std::getenv("MOWRA_EDGE_SERVER_BIN");
    return other && *other ? other : MOWRA_SERVER_BIN;
}

Endpoint From(const Endpoint& server, const std::string& source) {
    Endpoint endpoint = server;
    endpoint.source = source;
    return endpoint;
}

// A raw connection from `source` with `text` sent and left open; -1 when the
// connection could not be made.
// With `smallReceiveBuffer` the client's window stays tiny, so that an answer
// it never reads cannot end up whole in the kernel's buffers.
int OpenFrom(const Endpoint& server, const std::string& source, const std::string& text,
             bool smallReceiveBuffer = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (smallReceiveBuffer) {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(server.port);
    ::inet_pton(AF_INET, server.host.c_str(), &peer.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    if (!text.empty()) (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    return fd;
}

// Waits up to `timeout` for the first bytes or the close of `fd`: the bytes
// read (empty when it was closed or nothing came).
std::string FirstBytes(int fd, milliseconds timeout) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return {};
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The game's request for `query` with `extra` header lines ("Name: value\r\n")
// before its end.
std::string RequestWith(const std::string& query, const std::string& extra) {
    std::string text = ClientRequestText(query);
    text.insert(text.size() - 2, extra);
    return text;
}

// One of the game's connections carried over the bridge, as a page opens it:
// a WebSocket to /mowra/bridge?page=PAGE (no token when `page` is empty),
// the request in one message, the reply read until the server closes.
// `upgradeHeaders` go into the WebSocket's upgrade, as a balancer in front adds them.
ParsedReply BridgeExchange(const Endpoint& server, const std::string& page, const std::string& request,
                           const std::vector<std::pair<std::string, std::string>>& upgradeHeaders = {}) {
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    boost::system::error_code ec;
    ws.next_layer().open(tcp::v4(), ec);
    if (!server.source.empty()) ws.next_layer().bind(tcp::endpoint(asio::ip::make_address(server.source), 0), ec);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address(server.host), server.port), ec);
    if (ec) return {};
    ws.set_option(websocket::stream_base::decorator([upgradeHeaders](websocket::request_type& upgrade) {
        for (const auto& [name, value] : upgradeHeaders) upgrade.set(name, value);
    }));
    ws.handshake(server.host, "/mowra/bridge" + (page.empty() ? std::string() : "?page=" + page), ec);
    if (ec) return {};
    ws.binary(true);
    ws.write(asio::buffer(request), ec);
    std::string all;
    while (!ec) {
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
        if (!ec) all += beast::buffers_to_string(buffer.data());
    }
    return ParseReplyText(all);
}

// A folder for --web: a page, and a file large enough not to fit in a
// socket's buffers.
class WebFolder {
public:
    WebFolder() {
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("mowra_edge_web_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(root_);
        std::ofstream(root_ / "index.html") << "<!doctype html><title>Mowra</title>\n";
        std::ofstream big(root_ / "big.bin", std::ios::binary);
        const std::string block(1 << 16, 'm');
        for (int i = 0; i < 128; ++i) big << block;  // 8 MiB: more than a socket's buffers hold
    }
    ~WebFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string Path() const { return root_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path root_;
};

// Page tokens as the page makes them (32 hex digits).
const std::string kPageA = "0123456789abcdef0123456789abcdef";
const std::string kPageB = "fedcba9876543210fedcba9876543210";

TEST(HostileEdge, ANewcomerRegistersWhileOneAddressFloodsRegistrations) {
    ChildServer server(ServerBinary(), {"--max-players", "64"});
    ASSERT_TRUE(server.Running());
    const Endpoint flooder = From(server.ServerEndpoint(), "127.0.0.2");

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, sent{0};
    std::thread flood([&] {
        // As fast as one connection after another goes, for at most 3 s.
        const Clock::time_point end = Clock::now() + milliseconds(3000);
        for (int i = 0; !stop && Clock::now() < end && i < 20000; ++i) {
            ++sent;
            if (Query(flooder, "user=FLOOD_" + std::to_string(i) + "&reg", milliseconds(2000)).command == "ACK")
                ++accepted;
        }
    });
    std::this_thread::sleep_for(milliseconds(1000));
    std::vector<std::string> newcomers;
    double slowest = 0;
    for (int i = 0; i < 4; ++i) {
        const Endpoint newcomer = From(server.ServerEndpoint(), "127.0.0." + std::to_string(3 + i));
        const Clock::time_point start = Clock::now();
        newcomers.push_back(Query(newcomer, "user=ZELQ_" + std::to_string(7000 + i) + "&reg").command);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const long rss = ResidentKiB(server.Pid());
    stop = true;
    flood.join();
    std::cout << "[ figures ] registration flood: " << sent << " sent, " << accepted << " accepted; newcomers "
              << std::count(newcomers.begin(), newcomers.end(), "ACK") << "/4 registered, slowest " << slowest
              << " ms; RSS " << rss << " KiB\n";
    for (const std::string& word : newcomers) EXPECT_EQ(word, "ACK");
    // The default: 8 players at most from one address.
    EXPECT_LE(accepted.load(), 8);
    EXPECT_GT(sent.load(), 20) << "the flood must have been a flood";
}

TEST(HostileEdge, AnAddressAtItsPlayerLimitRegistersAgainOnceItsPlayersLeave) {
    // What the limit costs an honest address: nothing once its players leave.
    ChildServer server(ServerBinary(), {"--players-per-address", "3", "--registrations-per-second", "100",
                                        "--registration-burst", "100"});
    ASSERT_TRUE(server.Running());
    const Endpoint home = From(server.ServerEndpoint(), "127.0.0.2");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Query(home, "user=HOME_" + std::to_string(i) + "&reg").command, "ACK");
    EXPECT_EQ(Query(home, "user=HOME_3&reg").command, "REJ");
    // A repeated registration of its own name is no new player.
    EXPECT_EQ(Query(home, "user=HOME_1&reg").command, "ACK");
    EXPECT_EQ(Query(home, "user=HOME_0&unreg").command, "ACK");
    // The name it left is taken by someone else: no player of this address.
    EXPECT_EQ(Query(From(server.ServerEndpoint(), "127.0.0.3"), "user=HOME_0&reg").command, "ACK");
    EXPECT_EQ(Query(home, "user=HOME_3&reg").command, "ACK");
    EXPECT_EQ(Query(home, "user=HOME_4&reg").command, "REJ");
    EXPECT_TRUE(server.LogSays("3 players online from it")) << server.LogText();
}

TEST(HostileEdge, RegistrationsASecondAreLimitedPerAddress) {
    ChildServer server(ServerBinary(), {"--players-per-address", "100", "--registrations-per-second", "1",
                                        "--registration-burst", "3"});
    ASSERT_TRUE(server.Running());
    const Endpoint flooder = From(server.ServerEndpoint(), "127.0.0.2");
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
        if (Query(flooder, "user=BURST_" + std::to_string(i) + "&reg").command == "ACK") ++accepted;
    EXPECT_GE(accepted, 3);
    EXPECT_LE(accepted, 4);  // the burst, and at most one more refilled meanwhile
    EXPECT_EQ(Query(From(server.ServerEndpoint(), "127.0.0.3"), "user=OTHER_1&reg").command, "ACK");
    std::this_thread::sleep_for(milliseconds(1100));
    EXPECT_EQ(Query(flooder, "user=BURST_LATER&reg").command, "ACK");
}

TEST(HostileEdge, ConnectionsOfOneAddressOverItsLimitDoNotStarveOthers) {
    // 150 connections in all, 64 from one address by default: a flood of
    // unfinished heads from one address leaves room for everyone else.
    ChildServer server(ServerBinary(), {"--max-connections", "150"});
    ASSERT_TRUE(server.Running());
    const long rssBefore = ResidentKiB(server.Pid());

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        std::vector<int> open;
        const Clock::time_point end = Clock::now() + milliseconds(4000);
        while (!stop && Clock::now() < end) {
            // Keep 300 unfinished heads open; the server closes them at its
            // request time-out (1 s here), or at once when over the limit.
            std::erase_if(open, [](int fd) {
                pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, 0) == 0) return false;
                ::close(fd);
                return true;
            });
            while (open.size() < 300) {
                const int fd =
                    OpenFrom(server.ServerEndpoint(), "127.0.0.2", "GET /mowra/index.php?ver=092 HTTP/1.0\r\n");
                if (fd < 0) break;
                open.push_back(fd);
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        for (int fd : open) ::close(fd);
    });
    std::this_thread::sleep_for(milliseconds(500));
    const Endpoint honest = From(server.ServerEndpoint(), "127.0.0.3");
    int answered = 0;
    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        if (Query(honest, "ver=092", milliseconds(3000)).command == "ACK") ++answered;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(milliseconds(50));
    }
    const long rssDuring = ResidentKiB(server.Pid());
    stop = true;
    flood.join();
    std::sort(latencies.begin(), latencies.end());
    std::cout << "[ figures ] connection flood: " << answered << "/20 honest answered, latency p50 "
              << latencies[latencies.size() / 2] << " ms, max " << latencies.back() << " ms; RSS " << rssBefore
              << " -> " << rssDuring << " KiB\n";
    EXPECT_EQ(answered, 20);
}

TEST(HostileEdge, FileAndBridgeConnectionsCountInTheConnectionLimit) {
    // 30 connections in all: downloads that are never read and WebSockets
    // that never send hold theirs as a game connection would.
    WebFolder folder;
    // A long request time-out: a bridge's game connection, waiting for the
    // page's request, holds its slot for the whole test.
    ChildServer server(ServerBinary(), {"--web", folder.Path(), "--max-connections", "30", "--request-timeout", "30"});
    ASSERT_TRUE(server.Running());
    const std::string upgrade =
        "GET /mowra/bridge HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::vector<int> held;
    int served = 0;
    for (int i = 0; i < 40; ++i) {
        const bool download = i % 4 == 0;
        const int fd = OpenFrom(server.ServerEndpoint(), "127.0.0." + std::to_string(2 + i % 8),
                                download ? "GET /big.bin HTTP/1.0\r\n\r\n" : upgrade, download);
        ASSERT_GE(fd, 0);
        if (!FirstBytes(fd, milliseconds(1000)).empty()) ++served;
        held.push_back(fd);
    }
    const long open = server.Status("connections_open");
    std::cout << "[ figures ] 40 downloads and WebSockets held: " << served << " served, RSS "
              << ResidentKiB(server.Pid()) << " KiB\n";
    // Each bridge holds a game connection too, so fewer than 30 pages get one.
    EXPECT_LE(served, 30);
    EXPECT_LE(open, 30);
    for (int fd : held) ::close(fd);
    // The slots are freed with their connections.
    for (int i = 0; i < 300 && server.Status("connections_open") > 1; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(server.Status("connections_open"), 1);  // the status request's own
    EXPECT_EQ(Query(From(server.ServerEndpoint(), "127.0.0.3"), "ver=092").command, "ACK");
}

// Two players in a game: a page (over the bridge, with its token) moving
// first, and a TCP client from another address.
struct BridgedGame {
    Endpoint server;
    std::string page = kPageA;
    std::string pagePlayer = "user=ZELQ_501";
    std::string tcpPlayer = "user=ZELQ_502";
    ParsedReply Page(const std::string& query) const { return BridgeExchange(server, page, ClientRequestText(query)); }
    ParsedReply Tcp(const std::string& query) const { return Query(From(server, "127.0.0.5"), query); }
};

void PairOverTheBridge(ChildServer& child, BridgedGame& game) {
    game.server = child.ServerEndpoint();
    ASSERT_EQ(game.Page(game.pagePlayer + "&reg").command, "ACK");
    ASSERT_EQ(game.Tcp(game.tcpPlayer + "&reg").command, "ACK");
    ParsedReply first;
    std::thread waiter([&] { first = game.Page(game.pagePlayer + "&wait"); });
    for (int i = 0; i < 500 && child.Status("waits_held") != 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    const ParsedReply second = game.Tcp(game.tcpPlayer + "&wait");
    waiter.join();
    ASSERT_EQ(first.command, "YMOVE");
    ASSERT_EQ(second.command, "ACK");
}

TEST(HostileEdge, ASecondPageCannotMoveOrUnregisterANameOfTheFirst) {
    WebFolder folder;
    ChildServer server(ServerBinary(), {"--web", folder.Path()});
    ASSERT_TRUE(server.Running());
    BridgedGame game;
    PairOverTheBridge(server, game);

    // Another page from the same address, and a page with no token: strangers
    // to that name, answered as any stranger is.
    for (const std::string& other : {kPageB, std::string()}) {
        SCOPED_TRACE(other.empty() ? "no token" : "another token");
        for (int pit = 0; pit < 6; ++pit)
            EXPECT_EQ(
                BridgeExchange(game.server, other, ClientRequestText(game.pagePlayer + "&move=" + std::to_string(pit)))
                    .command,
                "REJ");
        EXPECT_EQ(BridgeExchange(game.server, other, ClientRequestText(game.pagePlayer + "&unreg")).command, "REJ");
    }
    // Nobody left, and nothing was played: the page's own first move, pit 0,
    // is still there to play (a stranger's would have emptied it).
    EXPECT_EQ(server.Status("players_online"), 2);
    EXPECT_EQ(server.Status("games_running"), 1);
    const std::string own = game.Page(game.pagePlayer + "&move=0").command;
    EXPECT_TRUE(own == "ACK" || own == "YMOVE") << own;
    EXPECT_TRUE(server.LogSays("unknown player ZELQ_501 from 127.0.0.1#")) << server.LogText();
}

TEST(HostileEdge, ABridgedProxyHeaderChangesNothing) {
    WebFolder folder;
    ChildServer server(ServerBinary(), {"--web", folder.Path(), "--trust-proxy"});
    ASSERT_TRUE(server.Running());
    // A player behind the balancer, as nginx passes it on.
    const std::string viaBalancer = "X-Real-IP: 203.0.113.9\r\nX-Mowra-Order: 100\r\n";
    ASSERT_EQ(Exchange(server.ServerEndpoint(), RequestWith("user=ZELQ_900&reg", viaBalancer)).command, "ACK");

    const std::string forged[] = {
        "X-Real-IP: 203.0.113.9\r\n",   "X-Real-IP: 203.0.113.9\r\nX-Mowra-Order: 999999999\r\n",
        "x-real-ip: 203.0.113.9\r\n",   "X-Forwarded-For: 203.0.113.9\r\n",
        "X-Mowra-Order: 999999999\r\n",
    };
    for (const std::string& header : forged) {
        SCOPED_TRACE(header);
        for (const char* query : {"user=ZELQ_900&unreg", "user=ZELQ_900&move=0"}) {
            // Refused as a bad request: only a forged request carries one.
            const ParsedReply reply = BridgeExchange(server.ServerEndpoint(), kPageB, RequestWith(query, header));
            EXPECT_EQ(reply.status, 400) << reply.raw;
            EXPECT_NE(reply.command, "ACK") << reply.raw;
        }
        EXPECT_EQ(server.Status("players_online"), 1);
    }
    // The player's own requests are still its own: the forged order did not
    // make them look older.
    EXPECT_EQ(Exchange(server.ServerEndpoint(), RequestWith("user=ZELQ_900&unreg",
                                                            "X-Real-IP: 203.0.113.9\r\n"
                                                            "X-Mowra-Order: 101\r\n"))
                  .command,
              "ACK");
    EXPECT_EQ(server.Status("players_online"), 0);
    // Bridged without such a header, the page is served.
    EXPECT_EQ(BridgeExchange(server.ServerEndpoint(), kPageB, ClientRequestText("ver=092")).command, "ACK");
}

TEST(HostileEdge, BehindATrustedBalancerAPageIsItsUpgradesRealAddress) {
    WebFolder folder;
    ChildServer server(ServerBinary(), {"--web", folder.Path(), "--trust-proxy", "--players-per-address", "1"});
    ASSERT_TRUE(server.Running());
    const std::vector<std::pair<std::string, std::string>> nginx = {{"X-Real-IP", "203.0.113.7"},
                                                                    {"X-Mowra-Order", "5"}};
    EXPECT_EQ(BridgeExchange(server.ServerEndpoint(), kPageA, ClientRequestText("user=ZELQ_8&reg"), nginx).command,
              "ACK");
    EXPECT_TRUE(server.LogSays("registered ZELQ_8 from 203.0.113.7#")) << server.LogText();
    // That address's limit holds for its other pages; another address has its own.
    EXPECT_EQ(BridgeExchange(server.ServerEndpoint(), kPageB, ClientRequestText("user=ZELQ_9&reg"), nginx).command,
              "REJ");
    EXPECT_EQ(BridgeExchange(server.ServerEndpoint(), kPageB, ClientRequestText("user=ZELQ_9&reg"),
                             {{"X-Real-IP", "203.0.113.8"}, {"X-Mowra-Order", "6"}})
                  .command,
              "ACK");
}

// With --trust-proxy the balancer's headers count, and only the balancer's:
// a client that reaches the port itself (here from 127.0.0.2) and writes
// X-Real-IP is known by its own address, and its players count there.
TEST(HostileEdge, BehindATrustedBalancerOnlyTheBalancerNamesTheClient) {
    ChildServer server(ServerBinary(), {"--trust-proxy", "--players-per-address", "1"});
    ASSERT_TRUE(server.Running());
    const auto registerAs = [&](const Endpoint& from, const std::string& name, const std::string& realAddress) {
        return Exchange(from, RequestWith("user=" + name + "&reg", "X-Real-IP: " + realAddress + "\r\n")).command;
    };
    const Endpoint direct = From(server.ServerEndpoint(), "127.0.0.2");
    EXPECT_EQ(registerAs(direct, "ZELQ_31", "203.0.113.31"), "ACK");
    EXPECT_EQ(registerAs(direct, "ZELQ_32", "203.0.113.32"), "REJ") << "a forged X-Real-IP was believed";
    EXPECT_TRUE(server.LogSays("registered ZELQ_31 from 127.0.0.2")) << server.LogText();
    // The balancer (loopback 127.0.0.1) speaks for two clients.
    const Endpoint balancer = From(server.ServerEndpoint(), "127.0.0.1");
    EXPECT_EQ(registerAs(balancer, "ZELQ_33", "203.0.113.33"), "ACK");
    EXPECT_EQ(registerAs(balancer, "ZELQ_34", "203.0.113.34"), "ACK");
    EXPECT_TRUE(server.LogSays("registered ZELQ_34 from 203.0.113.34")) << server.LogText();
}

TEST(HostileEdge, FailedHandshakesDoNotFillTheLog) {
    WebFolder folder;
    ChildServer server(ServerBinary(), {"--web", folder.Path()});
    ASSERT_TRUE(server.Running());
    // An upgrade Beast refuses (a version WebSockets do not have): one
    // bridge line each, were they not limited.
    const std::string bad =
        "GET /mowra/bridge HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 12\r\n\r\n";
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 300; ++i) Exchange(From(server.ServerEndpoint(), "127.0.0.2"), bad, milliseconds(2000));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string log = server.LogText();
    std::size_t lines = 0;
    for (std::size_t at = log.find("bridge: "); at != std::string::npos; at = log.find("bridge: ", at + 1)) ++lines;
    std::cout << "[ figures ] 300 failed handshakes in " << seconds << " s: " << lines << " bridge lines\n";
    EXPECT_GT(lines, 0u);
    EXPECT_LE(static_cast<double>(lines), 10 * (seconds + 1) + 1) << log;
}

TEST(HostileEdge, ABridgePageIsCountedUnderItsOwnAddress) {
    // The page's address reaches the lobby: its registrations count there,
    // not under the loopback address every bridged connection comes from.
    WebFolder folder;
    ChildServer server(ServerBinary(), {"--web", folder.Path(), "--players-per-address", "2"});
    ASSERT_TRUE(server.Running());
    const Endpoint pageAt2 = From(server.ServerEndpoint(), "127.0.0.2");
    const Endpoint pageAt3 = From(server.ServerEndpoint(), "127.0.0.3");
    EXPECT_EQ(BridgeExchange(pageAt2, kPageA, ClientRequestText("user=ZELQ_1&reg")).command, "ACK");
    EXPECT_EQ(BridgeExchange(pageAt2, kPageB, ClientRequestText("user=ZELQ_2&reg")).command, "ACK");
    EXPECT_EQ(BridgeExchange(pageAt2, kPageA, ClientRequestText("user=ZELQ_3&reg")).command, "REJ");
    EXPECT_EQ(BridgeExchange(pageAt3, kPageA, ClientRequestText("user=ZELQ_4&reg")).command, "ACK");
    EXPECT_TRUE(server.LogSays("registered ZELQ_4 from 127.0.0.3#")) << server.LogText();
    // A bad token is refused at the upgrade.
    EXPECT_FALSE(BridgeExchange(pageAt3, "short", ClientRequestText("ver=092")).received);
}

}  // namespace
}  // namespace mowra::server::testing

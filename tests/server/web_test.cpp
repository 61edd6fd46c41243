// The browser build's side of the server (--web): static files and the
// WebSocket bridge, over real loopback connections, server in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "server/web_bridge.h"
#include "server/web_site.h"
#include "tests/server/server_fixture.h"
#include "tests/wait_until.h"

namespace mowra::server::testing {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A folder served with --web: a page, a module, a pack, a hidden file, and a
// link that leads out of it.
class WebFolder {
public:
    WebFolder() {
        root_ = fs::path(::testing::TempDir()) / ("mowra_web_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "site" / "sub");
        std::ofstream(root_ / "site" / "index.html") << "<!DOCTYPE html><title>Mowra</title>";
        std::ofstream(root_ / "site" / "mowra.wasm") << std::string("\0asm\1\0\0\0", 8);
        std::ofstream(root_ / "site" / "sub" / "sc1_data.pak") << "pack";
        std::ofstream(root_ / "site" / ".secret") << "hidden";
        std::ofstream(root_ / "outside.txt") << "outside";
        fs::create_symlink(root_ / "outside.txt", root_ / "site" / "link.txt");
    }
    ~WebFolder() { fs::remove_all(root_); }
    fs::path site() const { return fs::canonical(root_ / "site"); }

private:
    fs::path root_;
};

ServerOptions WebOptions(const fs::path& site) {
    ServerOptions options = FastOptions();
    options.webRoot = site.string();
    return options;
}

// Everything a raw TCP client gets for `request` until the server closes.
std::string RawExchange(const Endpoint& endpoint, const std::string& request) {
    return Exchange(endpoint, request).raw;
}

// A WebSocket client of the bridge, synchronous, on its own io_context.
class BridgeClient {
public:
    explicit BridgeClient(const Endpoint& endpoint) : ws_(io_) {
        tcp::resolver resolver(io_);
        asio::connect(ws_.next_layer(), resolver.resolve(endpoint.host, std::to_string(endpoint.port)));
        ws_.handshake(endpoint.host, std::string(kBridgePath));
        ws_.binary(true);
    }

    void Send(const std::string& bytes) { ws_.write(asio::buffer(bytes)); }
    void SendText(const std::string& text) {
        ws_.text(true);
        ws_.write(asio::buffer(text));
    }

    // Every message until the server closes the WebSocket; the close reason
    // (or the error that ended the stream) is kept.
    std::string ReadUntilClosed() {
        std::string all;
        for (;;) {
            beast::flat_buffer buffer;
            ws_.read(buffer, error_);
            if (error_) break;
            all += beast::buffers_to_string(buffer.data());
        }
        reason_ = ws_.reason();
        return all;
    }

    const boost::system::error_code& error() const { return error_; }
    websocket::close_reason reason() const { return reason_; }
    tcp::socket& socket() { return ws_.next_layer(); }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    boost::system::error_code error_;
    websocket::close_reason reason_;
};

// The reply to `request` from a fresh server, sent over TCP, or over the
// bridge in one message, or one message per byte.
enum class Way { Tcp, BridgeWhole, BridgeByteByByte };

std::string ReplyFromFreshServer(const fs::path& site, const std::string& request, Way way) {
    InProcessServer server(WebOptions(site));
    if (way == Way::Tcp) return RawExchange(server.endpoint(), request);
    BridgeClient client(server.endpoint());
    if (way == Way::BridgeWhole) {
        client.Send(request);
    } else {
        for (char c : request) client.Send(std::string(1, c));
    }
    std::string reply = client.ReadUntilClosed();
    EXPECT_EQ(client.error(), websocket::error::closed);
    EXPECT_EQ(client.reason().code, websocket::close_code::normal);
    // The bridge's own connection is counted until its close handshake ends.
    EXPECT_TRUE(mowra_test::WaitUntil([&] { return server.Stats().connections == 0u; }));
    return reply;
}

TEST(WebBridge, TheGamesRequestGetsTheSameReplyAsOverTcpInOnePieceOrByteByByte) {
    WebFolder folder;
    for (const std::string query : {"ver=092", "user=ZELQ_7&reg", "user=&&&"}) {
        SCOPED_TRACE(query);
        const std::string request = ClientRequestText(query);
        const std::string overTcp = ReplyFromFreshServer(folder.site(), request, Way::Tcp);
        ASSERT_FALSE(overTcp.empty());
        EXPECT_EQ(ReplyFromFreshServer(folder.site(), request, Way::BridgeWhole), overTcp);
        EXPECT_EQ(ReplyFromFreshServer(folder.site(), request, Way::BridgeByteByByte), overTcp);
    }
}

TEST(WebBridge, BadInputIsRefused) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.site()));
    {
        SCOPED_TRACE("a text message");
        BridgeClient client(server.endpoint());
        client.SendText(ClientRequestText("ver=092"));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        EXPECT_EQ(client.reason().code, websocket::close_code::bad_payload);
    }
    {
        SCOPED_TRACE("a message over the limit");
        BridgeClient client(server.endpoint());
        client.Send(std::string(kMaxBridgeMessage + 1, 'G'));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        EXPECT_EQ(client.reason().code, websocket::close_code::too_big);
    }
    {
        SCOPED_TRACE("an unmasked frame, which a client may not send");
        BridgeClient client(server.endpoint());
        const std::string frame = "\x82\x03GET";  // FIN + binary, no mask bit
        asio::write(client.socket(), asio::buffer(frame));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        EXPECT_TRUE(client.error());
    }
    {
        SCOPED_TRACE("a plain request for the bridge's path");
        const std::string reply = RawExchange(server.endpoint(), "GET /mowra/bridge HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
    }
}

TEST(WebBridge, AClientThatNeverSendsIsTimedOutLikeATcpClient) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.site()));
    const std::uint64_t droppedBefore = server.Stats().connectionsDropped;
    BridgeClient silent(server.endpoint());
    // The game port's request time-out (a second here) ends the connection,
    // and with it the WebSocket.
    EXPECT_EQ(silent.ReadUntilClosed(), "");
    EXPECT_EQ(silent.error(), websocket::error::closed);
    EXPECT_EQ(server.Stats().connectionsDropped, droppedBefore + 1);
}

struct FileCase {
    const char* path;
    const char* status;  // the reply's status line
    const char* type;    // its Content-Type, empty when not found
};

TEST(WebSite, ServesTheFolderWithTheIsolationHeadersAndNothingOutsideIt) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.site()));
    const FileCase cases[] = {
        {"/", "HTTP/1.1 200", "text/html; charset=utf-8"},
        {"/index.html", "HTTP/1.1 200", "text/html; charset=utf-8"},
        {"/mowra.wasm", "HTTP/1.1 200", "application/wasm"},
        {"/sub/sc1_data.pak", "HTTP/1.1 200", "application/octet-stream"},
        {"/missing.js", "HTTP/1.1 404", ""},
        {"/.secret", "HTTP/1.1 404", ""},
        {"/../outside.txt", "HTTP/1.1 404", ""},
        {"/sub/../index.html", "HTTP/1.1 404", ""},
        {"/%2e%2e/outside.txt", "HTTP/1.1 404", ""},
        {"/link.txt", "HTTP/1.1 404", ""},
        {"/sub", "HTTP/1.1 404", ""},
        {"/sub//sc1_data.pak", "HTTP/1.1 404", ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string reply =
            RawExchange(server.endpoint(), std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
        if (*c.type != '\0') {
            EXPECT_NE(reply.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << reply;
            EXPECT_NE(reply.find("Cross-Origin-Opener-Policy: same-origin\r\n"), std::string::npos);
            EXPECT_NE(reply.find("Cross-Origin-Embedder-Policy: require-corp\r\n"), std::string::npos);
        }
    }
    // The game's own paths are the game's, as without --web.
    EXPECT_EQ(Query(server.endpoint(), "ver=092").status, 200);
    EXPECT_EQ(RawExchange(server.endpoint(), "GET /status HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
}

TEST(WebSite, WithoutAWebFolderOtherPathsAreNotFound) {
    InProcessServer server;
    const std::string reply = RawExchange(server.endpoint(), "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 404", 0), 0u) << reply;
}

}  // namespace
}  // namespace mowra::server::testing

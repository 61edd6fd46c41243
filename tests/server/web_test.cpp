// The browser build's side of the server (--web): static files and the
// WebSocket bridge, over real loopback connections, server in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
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
    // The process id keeps test processes that run at the same time apart, and the first
    // remove_all clears what a broken run with the same id left behind. "outside.txt" lies right
    // beside "site", so a single step up from the served folder would reach it. Each stream is a
    // temporary that closes at the end of its statement, so the files are complete before a server
    // opens them.
    WebFolder() {
        root_ = fs::path(::testing::TempDir()) / ("mowra_web_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "site" / "sub");
        std::ofstream(root_ / "site" / "index.html") << "<!DOCTYPE html><title>Mowra</title>";
        // The length is given because the bytes begin with a NUL: built from the literal alone,
        // the string would be empty.
        std::ofstream(root_ / "site" / "mowra.wasm") << std::string("\0asm\1\0\0\0", 8);
        std::ofstream(root_ / "site" / "sub" / "sc1_data.pak") << "pack";
        std::ofstream(root_ / "site" / ".secret") << "hidden";
        std::ofstream(root_ / "outside.txt") << "outside";
        fs::create_symlink(root_ / "outside.txt", root_ / "site" / "link.txt");
    }
    ~WebFolder() { fs::remove_all(root_); }
    // Resolves links in the temp folder's own path, so the root handed to the server contains none
    // and "link.txt" is the only link in play. It throws if the folder is gone.
    fs::path Site() const { return fs::canonical(root_ / "site"); }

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
    // Resolving, connecting and the handshake all throw on failure, so a constructed client has an
    // open WebSocket. Messages are set to binary because the bridge refuses text.
    explicit BridgeClient(const Endpoint& endpoint) : ws_(io_) {
        tcp::resolver resolver(io_);
        asio::connect(ws_.next_layer(), resolver.resolve(endpoint.host, std::to_string(endpoint.port)));
        ws_.handshake(endpoint.host, std::string(kBridgePath));
        ws_.binary(true);
    }

    void Send(const std::string& bytes) { ws_.write(asio::buffer(bytes)); }
    // The text mode stays on for later messages of this client, a plain Send included, so use a
    // client of its own for a text message.
    void SendText(const std::string& text) {
        ws_.text(true);
        ws_.write(asio::buffer(text));
    }

    // Every message until the server closes the WebSocket; the close reason
    // (or the error that ended the stream) is kept.
    std::string ReadUntilClosed() {
        // Blocks until the server ends the connection. Messages are joined without a mark between
        // them, so the result does not depend on how the bridge cut the reply, and it can be
        // compared with what TCP delivered.
        std::string all;
        for (;;) {
            // A new buffer for each message: read appends to what a buffer already holds, which
            // would repeat earlier messages in the result.
            beast::flat_buffer buffer;
            // This overload reports through error_ instead of throwing. A close frame from the
            // server ends the loop with error::closed, after Beast has answered it; a connection
            // that just breaks gives some other error.
            ws_.read(buffer, error_);
            if (error_) break;
            all += beast::buffers_to_string(buffer.data());
        }
        // Filled in from the server's close frame, so it means something only when the stream
        // ended with error::closed.
        reason_ = ws_.reason();
        return all;
    }

    const boost::system::error_code& Error() const { return error_; }
    websocket::close_reason Reason() const { return reason_; }
    // The TCP socket below the WebSocket, for bytes that Beast's own write would never produce.
    tcp::socket& Socket() { return ws_.next_layer(); }

private:
    // Declared before ws_, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the context outlives the stream.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    boost::system::error_code error_;
    websocket::close_reason reason_;
};

// The reply to `request` from a fresh server, sent over TCP, or over the
// bridge in one message, or one message per byte.
enum class Way { Tcp, BridgeWhole, BridgeByteByByte };

// Each call starts its own server, so nothing one way leaves behind, such as a registered name,
// can change the reply to the next. The TCP way returns at once; the two bridge ways also check
// that the WebSocket closes in good order and that the server's connection count goes back to
// zero.
std::string ReplyFromFreshServer(const fs::path& site, const std::string& request, Way way) {
    InProcessServer server(WebOptions(site));
    if (way == Way::Tcp) return RawExchange(server.ServerEndpoint(), request);
    BridgeClient client(server.ServerEndpoint());
    if (way == Way::BridgeWhole) {
        client.Send(request);
    } else {
        // A request of n bytes becomes n messages, which the bridge has to pass on as one unbroken
        // stream.
        for (char c : request) client.Send(std::string(1, c));
    }
    std::string reply = client.ReadUntilClosed();
    // A game reply ends in a proper close with the normal code, not in a dropped connection.
    EXPECT_EQ(client.Error(), websocket::error::closed);
    EXPECT_EQ(client.Reason().code, websocket::close_code::normal);
    // The bridge's own connection is counted until its close handshake ends.
    EXPECT_TRUE(mowra_test::WaitUntil([&] { return server.Stats().connections == 0u; }));
    return reply;
}

TEST(WebBridge, TheGamesRequestGetsTheSameReplyAsOverTcpInOnePieceOrByteByByte) {
    WebFolder folder;
    // A version check, a registration and a malformed query: the bridge must carry the answer to
    // the last one just as faithfully.
    for (const std::string query : {"ver=092", "user=ZELQ_7&reg", "user=&&&"}) {
        SCOPED_TRACE(query);
        const std::string request = ClientRequestText(query);
        const std::string overTcp = ReplyFromFreshServer(folder.Site(), request, Way::Tcp);
        // Without this, three empty replies would agree and the test would pass with nothing
        // compared.
        ASSERT_FALSE(overTcp.empty());
        EXPECT_EQ(ReplyFromFreshServer(folder.Site(), request, Way::BridgeWhole), overTcp);
        EXPECT_EQ(ReplyFromFreshServer(folder.Site(), request, Way::BridgeByteByByte), overTcp);
    }
}

TEST(WebBridge, BadInputIsRefused) {
    WebFolder folder;
    // One server takes all the cases in turn, so a refused client must also leave it able to serve
    // the next.
    InProcessServer server(WebOptions(folder.Site()));
    {
        SCOPED_TRACE("a text message");
        BridgeClient client(server.ServerEndpoint());
        // The content is a valid request, so only the message's type can be the reason for the
        // refusal.
        client.SendText(ClientRequestText("ver=092"));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        EXPECT_EQ(client.Reason().code, websocket::close_code::bad_payload);
    }
    {
        SCOPED_TRACE("a message over the limit");
        BridgeClient client(server.ServerEndpoint());
        // One byte over the limit, the smallest message that has to be refused.
        client.Send(std::string(kMaxBridgeMessage + 1, 'G'));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        EXPECT_EQ(client.Reason().code, websocket::close_code::too_big);
    }
    {
        SCOPED_TRACE("an unmasked frame, which a client may not send");
        BridgeClient client(server.ServerEndpoint());
        // 0x82 is 0x80 (FIN) plus opcode 2; 0x03 is a length of 3 with the mask bit, 0x80, clear.
        // The escape \x03 ends at the G because that is not a hex digit; a letter from A to F
        // there would be read as part of the number.
        const std::string frame = "\x82\x03GET";  // FIN + binary, no mask bit
        asio::write(client.Socket(), asio::buffer(frame));
        EXPECT_EQ(client.ReadUntilClosed(), "");
        // Only that the stream ended with an error is checked, not which one.
        EXPECT_TRUE(client.Error());
    }
    {
        SCOPED_TRACE("a plain request for the bridge's path");
        // This request has the right path but no upgrade headers, so it is answered as ordinary
        // HTTP. rfind with position 0 can match only at the very start, which makes the check
        // below a prefix test.
        const std::string reply = RawExchange(server.ServerEndpoint(), "GET /mowra/bridge HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
    }
}

// The handshake succeeds first, so what is tested is silence on an open WebSocket, not a
// connection that never became one.
TEST(WebBridge, AClientThatNeverSendsIsTimedOutLikeATcpClient) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
    // Read before the client connects, so that the exact difference of one below belongs to this
    // client alone.
    const std::uint64_t droppedBefore = server.Stats().connectionsDropped;
    BridgeClient silent(server.ServerEndpoint());
    // The game port's request time-out (a second here) ends the connection,
    // and with it the WebSocket.
    EXPECT_EQ(silent.ReadUntilClosed(), "");
    // The server says goodbye with a close frame even on a time-out; a bare TCP close would give
    // another error.
    EXPECT_EQ(silent.Error(), websocket::error::closed);
    EXPECT_EQ(server.Stats().connectionsDropped, droppedBefore + 1);
}

struct FileCase {
    const char* path;
    const char* status;  // the reply's status line
    const char* type;    // its Content-Type, empty when not found
};

// Hidden names, steps upward, links, folders and doubled slashes all get the same 404 as a missing
// file, so a reply does not tell whether something is there. "/sub/../index.html" is refused
// although it would end inside the folder: a dot-dot segment is enough, wherever it leads.
TEST(WebSite, ServesTheFolderWithoutIsolationHeadersAndNothingOutsideIt) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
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
        // The request line is written by hand so that "..", "%2e%2e" and "//" reach the server
        // unchanged; many HTTP clients tidy such paths before sending them.
        const std::string reply =
            RawExchange(server.ServerEndpoint(), std::string("GET ") + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
        if (*c.type != '\0') {
            EXPECT_NE(reply.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << reply;
            // No isolation headers: browsers warn of them on a plain-HTTP origin.
            EXPECT_EQ(reply.find("Cross-Origin-Opener-Policy"), std::string::npos);
            EXPECT_EQ(reply.find("Cross-Origin-Embedder-Policy"), std::string::npos);
        }
    }
    // The game's own paths are the game's, as without --web.
    EXPECT_EQ(Query(server.ServerEndpoint(), "ver=092").status, 200);
    // A path that answers 200 although the folder has no file of that name.
    EXPECT_EQ(RawExchange(server.ServerEndpoint(), "GET /status HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
}

// A built site as the publish step leaves it: a page with its precompressed
// copies, a hashed module with a gzip copy only, a style sheet with none.
class PublishedFolder {
public:
    // The copies hold plain words, not compressed data. The server passes a copy on without
    // looking inside, and the words show which copy was sent. The module has no brotli copy and
    // the style sheet no copy at all, so the fallback to gzip and the case without any choice are
    // both covered.
    PublishedFolder() {
        root_ = fs::path(::testing::TempDir()) / ("mowra_published_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        Write("index.html", kPage);
        Write("index.html.gz", "page as gzip");
        Write("index.html.br", "page as br");
        Write("mowra.0123456789.wasm", std::string("\0asm\1\0\0\0", 8));
        Write("mowra.0123456789.wasm.gz", "module as gzip");
        Write("page.css", "body {}");
    }
    ~PublishedFolder() { fs::remove_all(root_); }
    fs::path Site() const { return fs::canonical(root_); }

    static constexpr const char* kPage = "<!DOCTYPE html><title>Mowra</title>";

private:
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete when Write returns.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    fs::path root_;
};

// A reply cut into its status code, header lines and body.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    // The value of a header line, or "(none)".
    std::string Field(const std::string& name) const {
        // The leading line break ties the name to the start of a line, so "Type" would not be
        // found inside "Content-Type". The first header matches too, since the status line ends in
        // the same break. The search is case-sensitive.
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = head.find(key);
        if (at == std::string::npos) return "(none)";
        const std::size_t start = at + key.size();
        // Needs a line break after the value, which even the last header has because Request keeps
        // it in head.
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// Each line in headers must bring its own \r\n; the one added here is the empty line that ends the
// request.
Reply Request(const Endpoint& endpoint, const std::string& method, const std::string& path,
              const std::string& headers = "") {
    const std::string raw =
        RawExchange(endpoint, method + " " + path + " HTTP/1.1\r\nHost: mowra\r\n" + headers + "\r\n");
    Reply reply;
    const std::size_t end = raw.find("\r\n\r\n");
    // Twelve characters is the length of "HTTP/1.1 200", the least that holds a status code.
    // Anything shorter, or without an end to its head, leaves the status at 0, which matches no
    // expectation in these tests.
    if (raw.size() < 12 || end == std::string::npos) return reply;
    // "HTTP/1.1 " takes nine characters, so the three digits start at offset 9. stoi throws if no
    // number stands there.
    reply.status = std::stoi(raw.substr(9, 3));
    // Two characters past end keeps the last header's line break, which Field relies on; the body
    // starts after all four.
    reply.head = raw.substr(0, end + 2);
    reply.body = raw.substr(end + 4);
    return reply;
}

struct DeliveryCase {
    const char* path;
    const char* acceptEncoding;  // empty: no such header
    // A std::string, not a char pointer, because the module's bytes begin with a NUL and a
    // comparison as C text would stop there.
    std::string body;
    const char* encoding;  // Content-Encoding, "(none)" for none
    const char* vary;
    const char* type;
    const char* cache;
};

// Type and caching come from the requested name, whichever copy is sent: "page as gzip" still goes
// out as text/html. Vary depends on whether copies exist, not on whether one was chosen, so the
// plain page carries it and "page.css" does not. The module asked for with brotli falls back to
// gzip, its only copy.
TEST(WebSite, SendsThePrecompressedCopyTheRequestAcceptsWithTheFilesTypeAndCaching) {
    PublishedFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
    const std::string wasm("\0asm\1\0\0\0", 8);
    const char* page = "text/html; charset=utf-8";
    const char* year = "public, max-age=31536000, immutable";
    const DeliveryCase cases[] = {
        {"/", "", PublishedFolder::kPage, "(none)", "Accept-Encoding", page, "no-cache"},
        {"/", "gzip, deflate, br", "page as br", "br", "Accept-Encoding", page, "no-cache"},
        {"/index.html", "gzip;q=1.0, br;q=0.5", "page as gzip", "gzip", "Accept-Encoding", page, "no-cache"},
        {"/index.html", "br;q=0, gzip", "page as gzip", "gzip", "Accept-Encoding", page, "no-cache"},
        {"/index.html", "identity", PublishedFolder::kPage, "(none)", "Accept-Encoding", page, "no-cache"},
        {"/mowra.0123456789.wasm", "gzip, deflate, br", "module as gzip", "gzip", "Accept-Encoding", "application/wasm",
         year},
        {"/mowra.0123456789.wasm", "", wasm, "(none)", "Accept-Encoding", "application/wasm", year},
        {"/page.css", "gzip, br", "body {}", "(none)", "(none)", "text/css; charset=utf-8", "no-cache"},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with '" + c.acceptEncoding + "'");
        // An empty entry sends no Accept-Encoding line at all, which is not the same request as
        // one with an empty value.
        const std::string headers =
            *c.acceptEncoding ? std::string("Accept-Encoding: ") + c.acceptEncoding + "\r\n" : "";
        const Reply reply = Request(server.ServerEndpoint(), "GET", c.path, headers);
        EXPECT_EQ(reply.status, 200) << reply.head;
        EXPECT_EQ(reply.body, c.body);
        // The length is that of the copy sent: 12 for "page as gzip", not the size of the page
        // itself.
        EXPECT_EQ(reply.Field("Content-Length"), std::to_string(reply.body.size()));
        EXPECT_EQ(reply.Field("Content-Encoding"), c.encoding);
        EXPECT_EQ(reply.Field("Vary"), c.vary);
        EXPECT_EQ(reply.Field("Content-Type"), c.type);
        EXPECT_EQ(reply.Field("Cache-Control"), c.cache);
        EXPECT_NE(reply.Field("ETag"), "(none)");
        EXPECT_NE(reply.Field("Last-Modified"), "(none)");
        EXPECT_EQ(reply.Field("Cross-Origin-Resource-Policy"), "same-origin");
    }
    // Each copy has a tag of its own: a cache must not take one for another.
    EXPECT_NE(Request(server.ServerEndpoint(), "GET", "/", "Accept-Encoding: br\r\n").Field("ETag"),
              Request(server.ServerEndpoint(), "GET", "/", "").Field("ETag"));
}

TEST(WebSite, AReloadWithTheValidatorsGetsNotModified) {
    PublishedFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
    // Gzip is asked for here and in every case of the table, since the tag belongs to the gzip
    // copy and would not match another.
    const Reply first = Request(server.ServerEndpoint(), "GET", "/", "Accept-Encoding: gzip\r\n");
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.Field("ETag");
    const std::string date = first.Field("Last-Modified");

    struct Case {
        std::string headers;
        int status;
    };
    // The last case sends a stale tag with a current date: the tag alone decides, so the page is
    // sent again. The year 2000 case works because the files were written just now, long after
    // that date.
    const Case cases[] = {
        {"If-None-Match: " + tag + "\r\n", 304},
        {"If-None-Match: W/" + tag + "\r\n", 304},
        {"If-None-Match: \"stale\", " + tag + "\r\n", 304},
        {"If-None-Match: \"stale\"\r\n", 200},
        {"If-Modified-Since: " + date + "\r\n", 304},
        {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200},
        {"If-None-Match: \"stale\"\r\nIf-Modified-Since: " + date + "\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const Reply reply = Request(server.ServerEndpoint(), "GET", "/", "Accept-Encoding: gzip\r\n" + c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.head;
        // Tag and caching are expected on a 304 as well as on a 200, so that a browser can refresh
        // the entry it keeps.
        EXPECT_EQ(reply.Field("ETag"), tag);
        EXPECT_EQ(reply.Field("Cache-Control"), "no-cache");
        if (c.status == 304) {
            // A 304 has no body; the browser goes on using the one it holds.
            EXPECT_EQ(reply.body, "");
            EXPECT_EQ(reply.Field("Vary"), "Accept-Encoding");
        } else {
            EXPECT_EQ(reply.body, "page as gzip");
        }
    }
    // The page's tag does not fit its brotli copy: sent whole.
    EXPECT_EQ(
        Request(server.ServerEndpoint(), "GET", "/", "Accept-Encoding: br\r\nIf-None-Match: " + tag + "\r\n").status,
        200);
}

TEST(WebSite, HeadGetsTheHeadersWithoutTheBodyAndOtherMethodsAreRefused) {
    PublishedFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
    const Reply get = Request(server.ServerEndpoint(), "GET", "/");
    const Reply head = Request(server.ServerEndpoint(), "HEAD", "/");
    EXPECT_EQ(head.status, 200) << head.head;
    EXPECT_EQ(head.body, "");
    // The length is the one GET would announce, although no body follows. A HEAD answer must not
    // be read by waiting for that many bytes.
    EXPECT_EQ(head.Field("Content-Length"), std::to_string(std::strlen(PublishedFolder::kPage)));
    // These fields are compared with a real GET instead of fixed values, so the two methods cannot
    // drift apart.
    for (const char* field : {"Content-Type", "ETag", "Last-Modified", "Cache-Control", "Vary"})
        EXPECT_EQ(head.Field(field), get.Field(field)) << field;
    EXPECT_EQ(Request(server.ServerEndpoint(), "HEAD", "/missing.js").status, 404);
    EXPECT_EQ(Request(server.ServerEndpoint(), "HEAD", "/missing.js").body, "");

    // The path names an existing file, so it is the method that is refused. Allow must list the
    // methods that do work.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        SCOPED_TRACE(method);
        const Reply refused = Request(server.ServerEndpoint(), method, "/index.html");
        EXPECT_EQ(refused.status, 405);
        EXPECT_EQ(refused.Field("Allow"), "GET, HEAD");
    }
    // The game's own paths still answer GET only, as without --web.
    EXPECT_EQ(Request(server.ServerEndpoint(), "HEAD", "/mowra/index.php?ver=092").status, 405);
}

// Every answer, whoever writes it - the game, the site, the bridge's
// refusal - has one head: the status line of the request's version, the
// server's name, its length as sent, closing the connection.
TEST(WebSite, EveryAnswerHasTheSameHeadAndItsLength) {
    WebFolder folder;
    InProcessServer server(WebOptions(folder.Site()));
    struct Case {
        const char* request;
        const char* statusLine;
    };
    const Case cases[] = {
        {"GET /mowra/index.php?ver=092 HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
        {"GET /mowra/index.php?ver=092 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"POST /mowra/index.php HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /missing.js HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
        {"GET /mowra/bridge HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string reply = RawExchange(server.ServerEndpoint(), c.request);
        // The prefix runs through the second line, so it also fixes the order: the Server line
        // comes directly after the status line.
        EXPECT_EQ(reply.rfind(std::string(c.statusLine) + "\r\nServer: mowra-server\r\n", 0), 0u) << reply;
        const std::size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << reply;
        // Keeps the line break of the last header, so the searches below find a header wherever it
        // stands in the head.
        const std::string head = reply.substr(0, end + 2);
        EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
        const std::size_t length = head.find("\r\nContent-Length: ");
        ASSERT_NE(length, std::string::npos) << head;
        // "\r\nContent-Length: " is 18 characters long, so the number starts 18 past the match,
        // and stoul stops at the line break after it. The body is what remains after the head and
        // its four closing characters.
        EXPECT_EQ(std::stoul(head.substr(length + 18)), reply.size() - end - 4) << reply;
    }
}

// Built with default options, so no folder is set. A request for a file must still get a proper
// 404 in its own HTTP version, not a closed connection.
TEST(WebSite, WithoutAWebFolderOtherPathsAreNotFound) {
    InProcessServer server;
    const std::string reply = RawExchange(server.ServerEndpoint(), "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 404", 0), 0u) << reply;
}

}  // namespace
}  // namespace mowra::server::testing

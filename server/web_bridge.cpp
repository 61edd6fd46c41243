/*
 * Carries a page's WebSocket to the game port over a TCP connection of its own and copies bytes
 * both ways. StartBridge parses the request head and either answers 400 or hands the socket to a
 * Bridge, which accepts the upgrade, registers its local endpoint in BridgedConnections, connects,
 * and then runs one read loop per direction. The game port can look that endpoint up once with
 * Claim to learn which page is behind it. Registration has to come before the connect, or the
 * connection could arrive unrecognised. The remaining functions derive the page's identity and
 * spot proxy headers.
 */
#include "server/web_bridge.h"

#include "server/web_bridge_stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/response_head.h"

namespace mowra::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A Bridge has no outside owner: each pending handler holds a shared pointer to it, and it is
// destroyed when the last one is gone. That is also when the open-bridge count drops and the slot
// is released, so a handler that never finished would keep both.
class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    Bridge(tcp::socket socket, std::string received, Sender page, std::shared_ptr<void> slot, const BridgeSetup& setup)
        : client_(std::move(socket)),
          received_(std::move(received)),
          game_(client_.get_executor()),
          writeDeadline_(client_.get_executor()),
          page_(std::move(page)),
          slot_(std::move(slot)),
          setup_(setup) {
        ++*setup_.openBridges;
    }
    ~Bridge() {
        CloseGame();
        --*setup_.openBridges;
    }

    void Start() {
        SetBridgeOptions(client_, setup_.handshakeTimeout);
        // The head as read, and any frame that came right behind it.
        client_.async_accept(asio::buffer(received_), [self = shared_from_this()](const error_code& ec) {
            if (ec) return self->Note("WebSocket handshake failed: " + ec.message());
            if (!self->OpenGame()) return self->CloseClient(websocket::close_code::try_again_later);
            self->game_.async_connect(self->setup_.game, [self](const error_code& connect) {
                if (connect) {
                    self->Note("cannot reach the game port: " + connect.message());
                    return self->CloseClient(websocket::close_code::try_again_later);
                }
                // The two loops run side by side from here. Each starts its next read only after
                // its last write is done, so neither direction has more than one write under way.
                self->ReadFromClient();
                self->ReadFromGame();
            });
        });
    }

private:
    void Note(const std::string& line) {
        if (setup_.log) setup_.log("bridge: " + line);
    }

    // The game connection's own end is bound first, so that the game port
    // knows it as this page's before the connection arrives.
    bool OpenGame() {
        error_code ec;
        game_.open(setup_.game.protocol(), ec);
        // Port 0 lets the system pick a free port, and local_endpoint can report it before any
        // connect. If either call fails, the error is noted and nothing is registered.
        if (!ec) game_.bind(tcp::endpoint(setup_.game.address(), 0), ec);
        const tcp::endpoint bridgeEnd = ec ? tcp::endpoint() : game_.local_endpoint(ec);
        if (ec) {
            Note("cannot open a game connection: " + ec.message());
            return false;
        }
        setup_.bridged->Add(bridgeEnd, page_);
        return true;
    }

    // Its entry in `bridged` stays: the game port may not have taken the
    // connection yet.
    void CloseGame() {
        error_code ignored;
        // Closing cancels whatever is pending on the socket, and those handlers still run, with an
        // error. A second close does no harm, so the destructor may call this again.
        game_.close(ignored);
    }

    // A page that takes no byte of what it is sent for this long is closed.
    void ArmWriteDeadline() {
        // Setting a new expiry cancels the earlier wait, so one timer serves all writes in turn.
        writeDeadline_.expires_after(setup_.writeTimeout);
        writeDeadline_.async_wait([self = shared_from_this()](const error_code& ec) {
            // A cancelled wait arrives with an error. One that had already been queued when the
            // deadline was moved arrives without, and only the later expiry shows that it is
            // stale.
            if (ec || self->writeDeadline_.expiry() > Clock::now()) return;
            self->Note("page closed: it took nothing for " + std::to_string(self->setup_.writeTimeout.count()) + " ms");
            self->Abandon();
        });
    }

    // One client message at a time, written whole to the game port.
    void ReadFromClient() {
        client_.async_read(fromClient_, [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (ec == websocket::error::closed) {
                // The client is done sending, as a TCP client's shutdown.
                error_code ignored;
                // Only the sending side is shut, so ReadFromGame goes on until the game port
                // closes its end or a write to the page fails.
                self->game_.shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            if (ec && self->closing_) return;  // our own close, under way
            if (ec) {
                // A bad frame, a message too big, a broken connection: the
                // stream has failed; the game port's connection goes with it.
                self->Note("client refused: " + ec.message());
                return self->Abandon();
            }
            if (self->client_.got_text()) {
                self->Note("client refused: a text message");
                return self->CloseClient(websocket::close_code::bad_payload);
            }
            // The buffer has to stay untouched until the write ends, so it is consumed in the
            // handler and only then is the next message read. This keeps the messages in order,
            // and a slow game port holds the page back instead of letting data pile up.
            asio::async_write(self->game_, self->fromClient_.data(), [self](const error_code& write, std::size_t) {
                if (write) return self->CloseClient(websocket::close_code::going_away);
                self->fromClient_.consume(self->fromClient_.size());
                self->ReadFromClient();
            });
        });
    }

    // Whatever the game port sends, as it comes; its close closes the WebSocket.
    void ReadFromGame() {
        // Takes up to 4096 bytes at a time. The next read would overwrite fromGame_, so it waits
        // until the page's write is done.
        game_.async_read_some(
            asio::buffer(fromGame_), [self = shared_from_this()](const error_code& ec, std::size_t n) {
                if (ec)
                    return self->CloseClient(ec == asio::error::eof ? websocket::close_code::normal
                                                                    : websocket::close_code::going_away);
                // Bytes that come in after closing began are dropped; arming the deadline for them
                // would push back the one that guards the close.
                if (self->closing_) return;
                self->ArmWriteDeadline();
                self->client_.async_write(asio::buffer(self->fromGame_.data(), n),
                                          [self](const error_code& write, std::size_t) {
                                              self->writeDeadline_.cancel();
                                              if (write) return self->Abandon();
                                              self->ReadFromGame();
                                          });
            });
    }

    void CloseClient(websocket::close_code code) {
        // The first close code wins. The flag is set before CloseGame because the game read
        // cancelled there comes back into this method with an error and must stop here.
        if (closing_) return;
        closing_ = true;
        CloseGame();
        if (!client_.is_open()) return;
        // The close frame is a write too: a page that reads nothing is cut off.
        ArmWriteDeadline();
        client_.async_close(code, [self = shared_from_this()](const error_code&) { self->writeDeadline_.cancel(); });
    }

    // Cuts the TCP connection under the WebSocket with no close frame, for a stream that has
    // failed or a page that does not read. Handlers cancelled by it find closing_ set and start no
    // further close.
    void Abandon() {
        closing_ = true;
        CloseGame();
        error_code ignored;
        beast::get_lowest_layer(client_).close(ignored);
    }

    websocket::stream<tcp::socket> client_;
    std::string received_;
    tcp::socket game_;
    asio::steady_timer writeDeadline_;
    Sender page_;
    std::shared_ptr<void> slot_;  // the connection's place in the limits
    BridgeSetup setup_;
    beast::flat_buffer fromClient_;
    std::array<char, 4096> fromGame_{};
    // Set by CloseClient or Abandon and never cleared.
    bool closing_ = false;
};

bool IsPageTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The head was read whole by the HTTP server; anything but an upgrade is refused.
void RefuseNonUpgrade(tcp::socket socket, unsigned version, std::shared_ptr<void> slot, std::string body) {
    auto response = std::make_shared<std::string>(ResponseHead(400, version)
                                                      .Add("Content-Type", "text/plain; charset=utf-8")
                                                      .Add("Connection", "close")
                                                      .Add("Content-Length", static_cast<std::uint64_t>(body.size()))
                                                      .Done(body));
    // The answer is small, so it sits in the socket's buffer at once: no
    // client can hold it. The slot goes with the connection.
    auto stream = std::make_shared<tcp::socket>(std::move(socket));
    // The handler's copies keep the socket, the text and the slot alive until the write has ended,
    // whether or not it succeeded.
    asio::async_write(*stream, asio::buffer(*response), [stream, response, slot](const error_code&, std::size_t) {
        error_code ignored;
        stream->shutdown(tcp::socket::shutdown_send, ignored);
        stream->close(ignored);
    });
}

}  // namespace

void BridgedConnections::Add(const tcp::endpoint& bridgeEnd, Sender page, Clock::time_point now) {
    // Old entries are dropped only here, when a new one is added; no timer does it. The deque is
    // in order of adding, so the loop can stop at the first entry younger than kUnclaimedFor.
    while (!byAge_.empty() && now - byAge_.front().first >= kUnclaimedFor) {
        const auto it = byEnd_.find(byAge_.front().second);
        // Ports are reused, so the times must match. Say an endpoint is added at 0 s, claimed, and
        // added again at 20 s: at 30 s the front of the deque says 0 but the map says 20, so only
        // the old age record goes and the newer entry stays.
        if (it != byEnd_.end() && it->second.added == byAge_.front().first) byEnd_.erase(it);
        byAge_.pop_front();
    }
    byEnd_[bridgeEnd] = Entry{std::move(page), now};
    byAge_.emplace_back(now, bridgeEnd);
}

std::optional<Sender> BridgedConnections::Claim(const tcp::endpoint& peer) {
    const auto it = byEnd_.find(peer);
    if (it == byEnd_.end()) return std::nullopt;
    Sender page = std::move(it->second.page);
    // The matching record in byAge_ is left behind, and a later Add drops it once it is old
    // enough.
    byEnd_.erase(it);
    return page;
}

BridgeRequest ReadBridgeRequest(std::string_view head) {
    BridgeRequest out;
    http::request_parser<http::empty_body> parser;
    error_code ec;
    parser.eager(true);
    parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHead + 1));
    parser.put(asio::buffer(head.data(), head.size()), ec);
    // An incomplete head returns the defaults, which StartBridge answers with a 400 in HTTP/1.0.
    if (!parser.is_header_done()) return out;
    // Set before the upgrade test, because the refusal of a plain request is written in this
    // version.
    out.version = parser.get().version() >= 11 ? 11 : 10;
    if (ec || !websocket::is_upgrade(parser.get())) return out;
    out.upgrade = true;
    const std::string_view target(parser.get().target().data(), parser.get().target().size());
    const std::size_t mark = target.find('?');
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    // Takes one pair per turn. For "a=1&page=T" the first turn leaves "page=T" in query and skips
    // "a=1"; the second finds the page. Nothing is percent-decoded, so an escaped token fails the
    // character test.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) != "page") continue;
        // A bare "page" without '=' counts as an empty token, which is too short and so refused,
        // unlike an address with no page at all.
        const std::string_view token = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        const bool wellFormed =
            token.size() >= 16 && token.size() <= 128 && std::all_of(token.begin(), token.end(), IsPageTokenCharacter);
        // Two different tokens in one address would leave it open which counts.
        if (!wellFormed || (!out.page.empty() && out.page != token)) {
            out.badPage = true;
            out.page.clear();
            return out;
        }
        // Parsing goes on after a good token, so that a second, different one is still caught; the
        // same token repeated is accepted.
        out.page = std::string(token);
    }
    return out;
}

std::string PageAddress(const std::string& clientAddress, std::string_view page) {
    if (page.empty()) return clientAddress;
    // FNV-1a, 64 bits: the same page gets the same digest in every process.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : page) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // Sixteen hex digits and the closing null. The format pads with zeros, so the digest has the
    // same length for every page.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    return clientAddress + "#" + digest;
}

bool HasProxyHeader(std::string_view head) {
    static constexpr std::string_view kExact[] = {"X-Real-IP",      "Forwarded",        "X-Client-IP",
                                                  "True-Client-IP", "CF-Connecting-IP", "X-Cluster-Client-IP"};
    static constexpr std::string_view kPrefixes[] = {"X-Forwarded-", "X-Mowra-", "X-Real-"};
    std::size_t at = head.find('\n');  // the request line is no header
    // Each turn starts at a line end and looks at the line behind it, and stops when no further
    // line follows. A '\r' left at the end of a line does no harm, as only the part before the
    // colon is compared.
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        const std::size_t eol = head.find('\n', start);
        std::string_view line =
            head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
        // Moved on before the colon test; otherwise a line without a colon would be looked at
        // forever.
        at = eol;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // Blanks around the name are cut off, so "X-Real-IP :" is found as well.
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        for (std::string_view exact : kExact)
            if (EqualsIgnoringCase(name, exact)) return true;
        for (std::string_view prefix : kPrefixes)
            if (StartsWithIgnoringCase(name, prefix)) return true;
    }
    return false;
}

void StartBridge(tcp::socket socket, std::string received, const Sender& client, std::shared_ptr<void> slot,
                 const BridgeSetup& setup) {
    // Has to come before received is moved into the Bridge. The result holds its own copy of the
    // token, so it stays valid afterwards.
    const BridgeRequest upgrade = ReadBridgeRequest(received);
    if (!upgrade.upgrade || upgrade.badPage) {
        RefuseNonUpgrade(std::move(socket), upgrade.version, std::move(slot),
                         upgrade.badPage ? "the page token must be 16 to 128 letters, digits, '-' or '_'\n"
                                         : "this path takes a WebSocket\n");
        return;
    }
    // The page keeps the client's order; only the address changes, and without a token not even
    // that.
    Sender page{PageAddress(client.address, upgrade.page), client.order};
    // Start calls shared_from_this, which needs a shared pointer to exist already, so the work
    // cannot begin in the constructor.
    std::make_shared<Bridge>(std::move(socket), std::move(received), std::move(page), std::move(slot), setup)->Start();
}

}  // namespace mowra::server

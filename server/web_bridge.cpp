#include "server/web_bridge.h"

#include "server/web_bridge_stream.h"

#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace mowra::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    Bridge(tcp::socket socket, std::string received, tcp::endpoint game, std::shared_ptr<std::size_t> openBridges,
           EventLog log)
        : client_(std::move(socket)), received_(std::move(received)), game_(client_.get_executor()), gameEndpoint_(game),
          openBridges_(std::move(openBridges)), log_(std::move(log)) {
        ++*openBridges_;
    }
    ~Bridge() { --*openBridges_; }

    void Start(Millis handshakeTimeout) {
        SetBridgeOptions(client_, handshakeTimeout);
        // The head as read, and any frame that came right behind it.
        client_.async_accept(asio::buffer(received_), [self = shared_from_this()](const error_code& ec) {
            if (ec) return self->Note("WebSocket handshake failed: " + ec.message());
            self->game_.async_connect(self->gameEndpoint_, [self](const error_code& connect) {
                if (connect) {
                    self->Note("cannot reach the game port: " + connect.message());
                    return self->CloseClient(websocket::close_code::try_again_later);
                }
                self->ReadFromClient();
                self->ReadFromGame();
            });
        });
    }

private:
    void Note(const std::string& line) {
        if (log_) log_("bridge: " + line);
    }

    // One client message at a time, written whole to the game port.
    void ReadFromClient() {
        client_.async_read(fromClient_, [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (ec == websocket::error::closed) {
                // The client is done sending, as a TCP client's shutdown.
                error_code ignored;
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
            asio::async_write(self->game_, self->fromClient_.data(), [self](const error_code& write, std::size_t) {
                if (write) return self->CloseClient(websocket::close_code::going_away);
                self->fromClient_.consume(self->fromClient_.size());
                self->ReadFromClient();
            });
        });
    }

    // Whatever the game port sends, as it comes; its close closes the WebSocket.
    void ReadFromGame() {
        game_.async_read_some(asio::buffer(fromGame_), [self = shared_from_this()](const error_code& ec, std::size_t n) {
            if (ec) return self->CloseClient(ec == asio::error::eof ? websocket::close_code::normal
                                                                    : websocket::close_code::going_away);
            if (self->closing_) return;
            self->client_.async_write(asio::buffer(self->fromGame_.data(), n), [self](const error_code& write, std::size_t) {
                if (write) return self->Abandon();
                self->ReadFromGame();
            });
        });
    }

    void CloseClient(websocket::close_code code) {
        if (closing_) return;
        closing_ = true;
        error_code ignored;
        game_.close(ignored);
        if (!client_.is_open()) return;
        client_.async_close(code, [self = shared_from_this()](const error_code&) {});
    }

    void Abandon() {
        closing_ = true;
        error_code ignored;
        game_.close(ignored);
        beast::get_lowest_layer(client_).close(ignored);
    }

    websocket::stream<tcp::socket> client_;
    std::string received_;
    tcp::socket game_;
    tcp::endpoint gameEndpoint_;
    std::shared_ptr<std::size_t> openBridges_;
    EventLog log_;
    beast::flat_buffer fromClient_;
    std::array<char, 4096> fromGame_{};
    bool closing_ = false;
};

// The head was read whole by the HTTP server; anything but an upgrade is refused.
void RefuseNonUpgrade(tcp::socket socket, unsigned version) {
    auto response = std::make_shared<http::response<http::string_body>>(http::status::bad_request, version);
    response->set(http::field::server, "mowra-server");
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->set(http::field::connection, "close");
    response->body() = "this path takes a WebSocket\n";
    response->prepare_payload();
    auto stream = std::make_shared<tcp::socket>(std::move(socket));
    http::async_write(*stream, *response, [stream, response](const error_code&, std::size_t) {
        error_code ignored;
        stream->shutdown(tcp::socket::shutdown_send, ignored);
        stream->close(ignored);
    });
}

}  // namespace

BridgeRequest ReadBridgeRequest(std::string_view received) {
    http::request_parser<http::empty_body> parser;
    error_code ec;
    parser.eager(true);
    parser.put(asio::buffer(received.data(), received.size()), ec);
    BridgeRequest request;
    if (parser.is_header_done()) request.version = parser.get().version();
    request.upgrade = !ec && parser.is_header_done() && websocket::is_upgrade(parser.get());
    return request;
}

void StartBridge(tcp::socket socket, std::string received, tcp::endpoint game, Millis handshakeTimeout,
                 std::shared_ptr<std::size_t> openBridges, EventLog log) {
    const BridgeRequest request = ReadBridgeRequest(received);
    if (!request.upgrade) {
        RefuseNonUpgrade(std::move(socket), request.version);
        return;
    }
    std::make_shared<Bridge>(std::move(socket), std::move(received), game, std::move(openBridges), std::move(log))
        ->Start(handshakeTimeout);
}

}  // namespace mowra::server

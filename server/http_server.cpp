#include "server/http_server.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <optional>

#include <boost/asio/write.hpp>
#include <ostream>  // the status header needs it first (Boost 1.74)

#include <boost/beast/http/status.hpp>

#include "server/request.h"
#include "server/web_site.h"

namespace mowra::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
constexpr std::string_view kGamePath = "/mowra/index.php";
constexpr std::string_view kStatusPath = "/status";
constexpr Millis kAcceptPause{100};
}  // namespace

// One connection: read the head, answer it (maybe after a hold), then wait
// for the client to close so that the answer is not cut off by a reset.
class Server::Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server& server, tcp::socket socket, std::string address)
        : server_(&server), socket_(std::move(socket)), deadline_(socket_.get_executor()), address_(std::move(address)) {
        server_->sessions_.insert(this);
    }
    ~Session() {
        if (server_) server_->sessions_.erase(this);
    }

    // The server is going away: close without touching it again.
    void Detach() {
        closed_ = true;
        server_ = nullptr;
        deadline_.cancel();
        error_code ignored;
        socket_.close(ignored);
    }

    void Start() {
        ArmDeadline(server_->options_.requestTimeout);
        ReadHead();
    }

private:
    void ArmDeadline(Millis after) {
        deadline_.expires_after(after);
        deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
            // A re-armed timer may still deliver the old expiry: check the time.
            if (ec || self->deadline_.expiry() > Clock::now()) return;
            self->Close(!self->answered_);
        });
    }

    // Without a balancer's word, requests of one client are ordered by when
    // their heads arrived here; processes of one machine share that clock.
    Sender SenderOf(const RequestHead& head) const {
        if (!server_->options_.trustProxy) return {address_, WallMicros()};
        return {head.realAddress.empty() ? address_ : head.realAddress, head.order};
    }

    // A client writes its head as soon as it has connected: most often it
    // is all there when the connection is taken, and is read at once,
    // without a trip through the reactor; else when the socket has more.
    void ReadHead() {
        if (ReadHeadNow()) return;
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
            if (self->closed_) return;
            if (ec) return self->Close(true);
            self->ReadHead();
        });
    }

    // Reads what the socket has; true when the head is complete (and
    // handled) or the connection is over: closed, broken, or a head larger
    // than allowed without its empty line.
    bool ReadHeadNow() {
        std::array<char, kMaxRequestHead> chunk;
        while (true) {
            const std::size_t room = kMaxRequestHead - in_.size();
            const ssize_t n = ::recv(socket_.native_handle(), chunk.data(), room, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Close(true);
                return true;
            }
            const std::size_t from = in_.size() >= 3 ? in_.size() - 3 : 0;
            in_.append(chunk.data(), static_cast<std::size_t>(n));
            const std::size_t end = in_.find("\r\n\r\n", from);
            if (end != std::string::npos) {
                OnHead({}, end + 4);
                return true;
            }
            if (in_.size() >= kMaxRequestHead) {
                Close(true);  // too large
                return true;
            }
        }
    }

    void OnHead(const error_code& ec, std::size_t length) {
        if (closed_) return;
        // Too large (the buffer filled without an empty line), broken or closed.
        if (ec) return Close(true);
        headLength_ = length;
        const std::optional<RequestHead> head = ParseRequestHead(std::string_view(in_).substr(0, length));
        if (!head) {
            Answer(http::status::bad_request, "bad request\n", "text/plain");
            return;
        }
        version_ = head->version;
        if (head->path != kGamePath && head->path != kStatusPath && server_->web_) {
            // The browser build's files and bridge (they answer HEAD too):
            // the connection is theirs now, and this session stays alive,
            // counted as an open connection, for as long as they keep it.
            closed_ = true;
            deadline_.cancel();
            server_->web_->Take(std::move(socket_), std::move(in_), *head, shared_from_this());
            return;
        }
        if (!head->isGet) {
            Answer(http::status::method_not_allowed, "only GET\n", "text/plain");
            return;
        }
        if (head->path == kStatusPath) {
            Answer(http::status::ok, server_->StatusBody(), "application/json");
            return;
        }
        if (head->path != kGamePath) {
            Answer(http::status::not_found, "not found\n", "text/plain");
            return;
        }

        const Query query = ParseQuery(head->query);
        if (query.kind == QueryKind::Malformed) {
            Reply reply;
            reply.word = Word::REJ;
            reply.online = server_->lobby_.OnlineCount();
            Answer(http::status::bad_request, FormatReplyBody(reply), "text/plain");
            return;
        }
        ticket_ = server_->lobby_.Handle(query, SenderOf(*head), [self = shared_from_this()](const Reply& reply) {
            // The store could not be reached: no answer at all, so the
            // client repeats the same request at its tick (an error page
            // would read as a refused move, and it would choose another).
            if (reply.unavailable) {
                self->Close(true);
                return false;
            }
            return self->Answer(http::status::ok, FormatReplyBody(reply), "text/plain");
        });
        if (ticket_ && !answered_) {
            // Held: the lobby's hold timer bounds it now. Reading on tells
            // us when the client gives up on it.
            deadline_.cancel();
            Drain();
        }
    }

    // Writes the answer; false when the client had closed the connection
    // before it, so that the answer cannot reach it.
    bool Answer(http::status status, std::string body, std::string_view type) {
        if (answered_ || closed_) return false;
        const Waiting waiting = PeekPeer();
        unreadBytes_ = waiting == Waiting::Bytes || in_.size() > headLength_;
        answered_ = true;
        ticket_ = {};
        // Head and body in one buffer, written at once: an answer this small
        // fits the socket's buffer, and only a rest goes through the reactor.
        out_ = FormatHttpResponse(version_ >= 11 ? 11 : 10, static_cast<unsigned>(status), type, body);
        const ssize_t sent = ::send(socket_.native_handle(), out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(out_.size())) {
            OnWritten({});
        } else {
            const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
            ArmDeadline(server_->options_.requestTimeout);
            asio::async_write(socket_, asio::buffer(out_) + done,
                              [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnWritten(ec); });
        }
        return waiting != Waiting::Closed;
    }

    // The client's end of stream (or a reset) may already wait in the socket
    // while its handler has not run yet: a held answer written now would be
    // lost. A peek sees it without taking anything from the stream; it also
    // sees bytes the client sent after its head.
    enum class Waiting { Nothing, Bytes, Closed };
    Waiting PeekPeer() {
        char byte = 0;
        const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return Waiting::Bytes;
        if (n == 0) return Waiting::Closed;
        return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR ? Waiting::Closed : Waiting::Nothing;
    }

    void OnWritten(const error_code& ec) {
        if (closed_) return;
        if (ec) return Close(true);
        ++server_->stats_.requestsServed;
        // With nothing unread, closing now ends the answer with a FIN, as a
        // shutdown would. Bytes the client sent after its head would turn the
        // close into a reset that can cut the answer off: then read them to
        // the client's end first.
        if (!unreadBytes_) return Close(false);
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        ArmDeadline(server_->options_.linger);
        if (!draining_) Drain();
    }

    // Reads and discards until the client closes; while a request is held
    // this is how its withdrawal is noticed. Waits first, then reads: a
    // read tried at once would find nothing.
    void Drain() {
        draining_ = true;
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
            if (self->closed_) return;
            if (ec) return self->Close(!self->answered_);
            // What there is, a bounded amount at a time: the reactor tells
            // of bytes that arrive later, not of those left unread.
            for (int reads = 0; reads < 16; ++reads) {
                const ssize_t n = ::recv(self->socket_.native_handle(), self->scratch_.data(), self->scratch_.size(),
                                         MSG_DONTWAIT);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                return self->Close(!self->answered_);
            }
            self->Drain();
        });
    }

    void Close(bool dropped) {
        if (closed_) return;
        closed_ = true;
        if (dropped) ++server_->stats_.connectionsDropped;
        if (ticket_) server_->lobby_.Withdraw(ticket_);
        ticket_ = {};
        deadline_.cancel();
        error_code ignored;
        socket_.close(ignored);
    }

    Server* server_;  // null once the server has gone
    tcp::socket socket_;
    asio::steady_timer deadline_;
    std::string address_;
    std::string in_;
    std::array<char, 512> scratch_{};
    std::string out_;
    std::size_t headLength_ = 0;
    bool unreadBytes_ = false;  // the client sent more than its head
    Lobby::HoldTicket ticket_;
    unsigned version_ = 10;
    bool answered_ = false;
    bool draining_ = false;
    bool closed_ = false;
};

Server::Server(asio::io_context& io, ServerOptions options, BotChooser bot, EventLog log, std::shared_ptr<Store> store)
    : options_(std::move(options)),
      log_(log),
      lobby_(io, options_.lobby, std::move(bot), log, std::move(store)),
      acceptor_(io),
      acceptPause_(io) {}

Server::~Server() {
    Stop();
    // Sessions still referenced by pending handlers or held requests outlive
    // the server; cut them loose first.
    for (Session* session : sessions_) session->Detach();
    sessions_.clear();
}

void Server::Start() {
    const tcp::endpoint endpoint(asio::ip::make_address(options_.address), options_.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    if (!options_.webRoot.empty()) {
        // Bridged connections come back to this port over loopback.
        tcp::endpoint game = acceptor_.local_endpoint();
        if (game.address().is_unspecified())
            game.address(game.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                 : asio::ip::address(asio::ip::address_v4::loopback()));
        web_ = std::make_unique<WebSite>(acceptor_.get_executor(),
                                         WebSiteOptions{options_.webRoot, game, options_.maxConnections,
                                                        options_.requestTimeout, options_.requestTimeout,
                                                        options_.linger},
                                         lobby_.ClientLog());  // its lines are clients' doing
    }
    Accept();
}

void Server::Stop() {
    error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
}

tcp::endpoint Server::LocalEndpoint() const { return acceptor_.local_endpoint(); }

ServerStats Server::Stats() const {
    ServerStats stats = stats_;
    stats.connections = sessions_.size();
    stats.lobby = lobby_.Stats();
    return stats;
}

std::string Server::StatusBody() const {
    const ServerStats stats = Stats();
    return "{\"players_online\":" + std::to_string(stats.lobby.players) +
           ",\"games_running\":" + std::to_string(stats.lobby.gamesRunning) +
           ",\"requests_served\":" + std::to_string(stats.requestsServed) +
           ",\"connections_open\":" + std::to_string(stats.connections) +
           ",\"waits_held\":" + std::to_string(stats.lobby.holds) +
           ",\"store_round_trips\":" + std::to_string(lobby_.store().RoundTrips()) + "}\n";
}

void Server::Accept() {
    acceptor_.async_accept(acceptPeer_, [this](const error_code& ec, tcp::socket socket) {
        if (!acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors (or a similar resource error): pause rather
            // than spin on a listening socket that stays readable.
            if (!acceptPaused_ && log_) log_("accept failed: " + ec.message() + "; pausing briefly");
            acceptPaused_ = true;
            acceptPause_.expires_after(kAcceptPause);
            acceptPause_.async_wait([this](const error_code& wait) {
                if (!wait) Accept();
            });
            return;
        }
        acceptPaused_ = false;
        if (sessions_.size() >= options_.maxConnections) {
            ++stats_.connectionsRefused;
            error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Session>(*this, std::move(socket), AddressText(acceptPeer_.address()))->Start();
        }
        Accept();
    });
}

}  // namespace mowra::server

#include "server/http_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include <boost/asio/write.hpp>
#include <ostream>  // the status header needs it first (Boost 1.74)

#include <boost/beast/http/status.hpp>

#include "server/memory_store.h"
#include "server/request.h"
#include "server/response_head.h"
#include "server/web_bridge.h"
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
// Polls without news held shorter than this are not watched for their
// client going (see Session::Handle): longer, and a gone client's slot
// would stay taken for a time worth the watch.
constexpr Millis kUnwatchedHoldBelow{100};

Reply Refusal(std::size_t online) {
    Reply reply;
    reply.word = Word::REJ;
    reply.online = online;
    return reply;
}
}  // namespace

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
    if (this != &other) {
        Release();
        counts_ = std::move(other.counts_);
        key_ = std::move(other.key_);
        counted_ = other.counted_;
        other.counts_.reset();
        other.key_.clear();
        other.counted_ = false;
    }
    return *this;
}

ConnectionSlot ConnectionSlot::Open(const std::shared_ptr<ConnectionCounts>& counts) {
    ConnectionSlot slot;
    if (counts->open >= counts->max) return slot;
    ++counts->open;
    slot.counts_ = counts;
    return slot;
}

bool ConnectionSlot::CountUnder(const std::string& address) {
    if (!counts_) return false;
    if (counted_) return true;
    std::string key = LimitKey(address);
    if (!key.empty() && !counts_->limits.OpenConnection(key)) return false;
    key_ = std::move(key);
    counted_ = true;
    return true;
}

void ConnectionSlot::Release() {
    if (!counts_) return;
    if (!key_.empty()) counts_->limits.CloseConnection(key_);
    --counts_->open;
    counts_.reset();
    key_.clear();
    counted_ = false;
}

// One connection: read the head, answer it (maybe after a hold), then close;
// when the client sent more than its head, only after reading to its close,
// so that a reset cannot cut the answer off.
class Server::Session : public std::enable_shared_from_this<Session> {
public:
    // `bridged`: the page whose bridge opened this connection, or null.
    Session(Server& server, tcp::socket socket, ConnectionSlot slot, const Sender* bridged, const tcp::endpoint& peer)
        : server_(&server),
          socket_(std::move(socket)),
          deadline_(socket_.get_executor()),
          slot_(std::move(slot)),
          address_(AddressText(peer.address())),
          // A client reaching this port itself writes whatever headers it likes.
          trustsHead_(server.FromBalancer(peer.address())) {
        if (bridged) bridged_ = *bridged;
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
    // One timer for the connection's life, armed when it is taken and again
    // for a rest of the answer or the linger, not Beast's
    // tcp_stream::expires_after: that one starts and stops a timer around
    // each read and makes its timers with each connection, and bounds only
    // its own async reads, while the head here is read with a plain recv.
    // Measured (bench_server_deadline, a head already in the socket): 11.8
    // us a connection with this timer against 13.6 us with Beast's form,
    // where the read alone takes 9.0.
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
    // A bridged request is its page's, as the bridge saw the page.
    Sender SenderOf(const RequestHead& head) const {
        if (bridged_) return *bridged_;
        if (!trustsHead_) return {address_, WallMicros()};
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
                // Less than there was room for: the socket had nothing more.
                // An answer written before this handler returns needs no
                // look at it (see PeekPeer).
                headTurn_ = static_cast<std::size_t>(n) < room;
                OnHead(end + 4);
                headTurn_ = false;
                return true;
            }
            if (in_.size() >= kMaxRequestHead) {
                Close(true);  // too large
                return true;
            }
        }
    }

    void OnHead(std::size_t length) {
        if (closed_) return;
        headLength_ = length;
        const std::optional<RequestHead> head = ParseRequestHead(std::string_view(in_).substr(0, length));
        if (!head) {
            Answer(http::status::bad_request, "bad request\n", "text/plain");
            return;
        }
        version_ = head->version;
        if (bridged_ && HasProxyHeader(std::string_view(in_).substr(0, length))) {
            // Only a page forging its address or its requests' order writes
            // one; the game never does.
            server_->LogLimited("bridge: a request of " + bridged_->address +
                                " with a balancer's header refused (X-Real-IP, X-Mowra-Order, X-Forwarded-For ...)");
            Answer(http::status::bad_request, "bad request\n", "text/plain");
            return;
        }
        // Behind a balancer the client's address is known only now.
        if (!bridged_ && !slot_.CountedUnderAddress() && !slot_.CountUnder(SenderOf(*head).address)) {
            ++server_->stats_.connectionsRefused;
            server_->LogLimited("closed a connection of " + LimitKey(SenderOf(*head).address) + ": " +
                                std::to_string(server_->options_.addressLimits.connectionsPerAddress) +
                                " connections open from it already");
            return Close(false);
        }
        if (head->path != kGamePath && head->path != kStatusPath && server_->web_) {
            // The browser build's files and bridge (they answer HEAD too):
            // the connection is theirs now, with its place in the limits.
            closed_ = true;
            deadline_.cancel();
            server_->web_->Take(std::move(socket_), std::move(in_), *head,
                                std::make_shared<ConnectionSlot>(std::move(slot_)), SenderOf(*head));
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
            Answer(http::status::bad_request, FormatReplyBody(Refusal(server_->lobby_.OnlineCount())), "text/plain");
            return;
        }
        if (query.kind == QueryKind::Register) return Register(query, SenderOf(*head));
        Handle(query, SenderOf(*head), nullptr);
    }

    // A registration passes its address's limits first: registrations a
    // second, then players online. Refused as the server refuses a name: REJ.
    void Register(const Query& query, const Sender& sender) {
        AddressLimits& limits = server_->counts_->limits;
        const std::string key = LimitKey(sender.address);
        if (key.empty()) return Handle(query, sender, nullptr);  // not limited per address
        if (!limits.TakeRegistration(key, Clock::now()))
            return Refuse(query, key,
                          "more than " + std::to_string(limits.LimitOptions().registrationBurst) +
                              " registrations in a row from it");
        const std::vector<std::string> names = limits.NamesOf(key);
        if (!limits.AtPlayerLimit(key) || std::find(names.begin(), names.end(), query.user) != names.end())
            return Admit(query, sender, key);
        // Its names as this process knows them: which are still registered
        // from this address? Only then is the limit certain.
        auto live = std::make_shared<std::vector<std::string>>();
        server_->store_->Run(
            query.user,
            [names, key, live](StoreView& view) {
                live->clear();
                for (const std::string& name : names)
                    if (const PlayerRecord* player = view.FindPlayer(name); player && LimitKey(player->address) == key)
                        live->push_back(name);
            },
            [self = shared_from_this(), query, sender, key, live](bool ok) {
                if (self->closed_ || !self->server_) return;
                if (!ok) return self->Close(true);  // as the lobby does: the client repeats
                AddressLimits& limits = self->server_->counts_->limits;
                limits.KeepNames(key, *live);
                if (limits.AtPlayerLimit(key))
                    return self->Refuse(
                        query, key,
                        std::to_string(limits.LimitOptions().playersPerAddress) + " players online from it");
                self->Admit(query, sender, key);
            });
    }

    // A registration let in: counted as under way until its answer is
    // written or dropped with the request.
    struct Registration {
        std::weak_ptr<ConnectionCounts> counts;
        std::string key, name;
        bool accepted = false;
        ~Registration() {
            if (auto alive = counts.lock()) alive->limits.RegistrationDone(key, name, accepted);
        }
    };

    void Admit(const Query& query, const Sender& sender, const std::string& key) {
        auto registration = std::make_shared<Registration>();
        registration->counts = server_->counts_;
        registration->key = key;
        registration->name = query.user;
        server_->counts_->limits.RegistrationStarted(key);
        Handle(query, sender, std::move(registration));
    }

    void Refuse(const Query& query, const std::string& key, const std::string& why) {
        ++server_->stats_.registrationsRefused;
        server_->LogLimited("refused registration of " + query.user + " from " + key + ": " + why);
        Answer(http::status::ok, FormatReplyBody(Refusal(server_->lobby_.OnlineCount())), "text/plain");
    }

    // `registration`, if any, is kept with the request until it is answered.
    void Handle(const Query& query, const Sender& sender, std::shared_ptr<Registration> registration) {
        ticket_ = server_->lobby_.Handle(query, sender, [self = shared_from_this(), registration](const Reply& reply) {
            if (registration) registration->accepted = !reply.unavailable && reply.word == Word::ACK;
            // The store could not be reached: no answer at all, so the
            // client repeats the same request at its tick (an error page
            // would read as a refused move, and it would choose another).
            if (reply.unavailable) {
                self->Close(true);
                return false;
            }
            return self->Answer(http::status::ok, FormatReplyBody(reply), "text/plain");
        });
        if (!ticket_ || answered_) return;
        // Held: the lobby's hold timer bounds it now.
        deadline_.cancel();
        // A poll without news held this briefly is not watched: watching
        // takes two system calls a poll (asio's non-blocking switch and
        // epoll re-arm) where the whole poll takes about ten. Its answer's
        // look at the socket (PeekPeer) sees a client gone, whose slot is
        // free again at the hold's end.
        if (ticket_.quietUntil && *ticket_.quietUntil - Clock::now() < kUnwatchedHoldBelow) return;
        // Reading on tells us when the client gives up on it.
        Drain();
    }

    // Writes the answer; false when the client had closed the connection
    // before it, so that the answer cannot reach it.
    bool Answer(http::status status, std::string body, std::string_view type) {
        if (answered_ || closed_) return false;
        const Waiting waiting = headTurn_ ? Waiting::Nothing : PeekPeer();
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
    // sees bytes the client sent after its head. An answer written while the
    // head's read is still running (most answers) skips it: that read has
    // just found the socket empty, and a syscall a request is worth saving.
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
                const ssize_t n =
                    ::recv(self->socket_.native_handle(), self->scratch_.data(), self->scratch_.size(), MSG_DONTWAIT);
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
    ConnectionSlot slot_;
    std::optional<Sender> bridged_;
    std::string address_;
    bool trustsHead_ = false;  // the peer is the balancer whose X-Real-IP and order count
    std::string in_;
    std::array<char, 512> scratch_{};
    std::string out_;
    std::size_t headLength_ = 0;
    bool unreadBytes_ = false;  // the client sent more than its head
    bool headTurn_ = false;     // within the read that emptied the socket of the head
    Lobby::HoldTicket ticket_;
    unsigned version_ = 10;
    bool answered_ = false;
    bool draining_ = false;
    bool closed_ = false;
};

namespace {
// Every address with an open connection has its entry, and room is left for
// as many again that have none.
AddressLimitOptions FittedLimits(const ServerOptions& options) {
    AddressLimitOptions limits = options.addressLimits;
    limits.trackedAddresses = std::max(limits.trackedAddresses, 2 * options.maxConnections + 1024);
    return limits;
}
}  // namespace

Server::Server(asio::io_context& io, ServerOptions options, BotChooser bot, EventLog log, std::shared_ptr<Store> store)
    : options_(std::move(options)),
      log_(log),
      counts_(std::make_shared<ConnectionCounts>(options_.maxConnections, FittedLimits(options_))),
      store_(store ? std::move(store) : std::make_shared<MemoryStore>()),
      lobby_(io, options_.lobby, std::move(bot), log, store_),
      acceptor_(io),
      acceptPause_(io),
      bridged_(std::make_shared<BridgedConnections>()),
      clientLog_(lobby_.ClientLog()) {}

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
        web_ = std::make_unique<WebSite>(
            WebSiteOptions{options_.webRoot, game, options_.maxConnections, options_.requestTimeout,
                           options_.requestTimeout, options_.linger, bridged_},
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
    stats.connections = counts_->open;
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
           ",\"connections_refused\":" + std::to_string(stats.connectionsRefused) +
           ",\"registrations_refused\":" + std::to_string(stats.registrationsRefused) +
           ",\"store_round_trips\":" + std::to_string(lobby_.Storage().RoundTrips()) + "}\n";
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
        // Closed at once when over a limit: the client takes it as a lost
        // reply and repeats at its tick.
        ConnectionSlot slot = ConnectionSlot::Open(counts_);
        const tcp::endpoint peer = acceptPeer_;  // as accept gave it
        const std::optional<Sender> bridged = peer.address().is_loopback() ? bridged_->Claim(peer) : std::nullopt;
        // A bridge's own connection counts only among all: its page's
        // counts under the page's address. Behind a trusted balancer the
        // client's address comes with the head.
        const bool countNow = !bridged && !FromBalancer(peer.address());
        if (!slot || (countNow && !slot.CountUnder(AddressText(peer.address())))) {
            ++stats_.connectionsRefused;
            if (slot)
                LogLimited("closed a connection of " + LimitKey(AddressText(peer.address())) + ": " +
                           std::to_string(options_.addressLimits.connectionsPerAddress) +
                           " connections open from it already");
            error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<Session>(*this, std::move(socket), std::move(slot), bridged ? &*bridged : nullptr, peer)
                ->Start();
        }
        Accept();
    });
}

bool Server::FromBalancer(const boost::asio::ip::address& peer) const {
    if (!options_.trustProxy) return false;
    const asio::ip::address plain =
        peer.is_v6() && peer.to_v6().is_v4_mapped() ? asio::ip::address(peer.to_v6().to_v4()) : peer;
    if (plain == asio::ip::address_v4::loopback() || plain == asio::ip::address_v6::loopback()) return true;
    const std::string text = plain.to_string();
    return std::find(options_.balancers.begin(), options_.balancers.end(), text) != options_.balancers.end();
}

// Shares the lobby's limit on lines that clients bring about.
void Server::LogLimited(const std::string& line) { clientLog_(line); }

}  // namespace mowra::server

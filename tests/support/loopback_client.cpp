/*
 * Speaks to the server over one short connection per request and plays matches on a local copy of
 * the board. Requests go through Exchange, which connects, sends, reads until the close or a
 * deadline, and hands the bytes to the reply parser. PlayMatch loops over that: it sends a poll or
 * a move, lets HandleReply change the state and take the move list, then replays the partner's new
 * moves. The replay position ties these together, as it counts the moves of both sides already
 * sown on the board.
 */
#include "tests/support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "game/rules.h"
#include "tests/support/wait_until.h"

namespace mowra::server::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Decimal text to int as the client reads numbers: leading blanks, optional
// sign, digits; anything else ends the number; no digits gives 0.
int ClientStrToInt(const std::string& text) {
    // For example " -12x" gives -12, and both "x5" and an empty text give 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    // The bound is tested before each digit, which ends a long run of digits well before a 64-bit
    // long could overflow.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1'000'000'000)
        value = value * 10 + (text[i++] - '0');
    return static_cast<int>(negative ? -value : value);
}

// Gives the text between the key and the next `close`: "SVCMD=[" in "SVCMD=[ACK]" gives "ACK".
// Without a closing character the rest of the body is taken. `found` tells a field that is present
// but empty from one that is missing.
std::string Field(const std::string& body, const std::string& key, char close, bool& found) {
    const std::size_t at = body.find(key);
    found = at != std::string::npos;
    if (!found) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = body.find(close, start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The caller owns the returned descriptor and must close it; on failure nothing stays open.
int Connect(const Endpoint& endpoint) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!endpoint.source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, endpoint.source.c_str(), &local.sin_addr);
        // The local port is left 0, so only the source address is fixed and the system picks the
        // port.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(endpoint.port);
    ::inet_pton(AF_INET, endpoint.host.c_str(), &peer.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error return instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string ClientRequestText(const std::string& query) {
    return "GET /mowra/index.php?" + query +
           " HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n";
}

ParsedReply ParseReplyText(const std::string& raw) {
    ParsedReply reply;
    reply.raw = raw;
    reply.received = !raw.empty();
    // The code follows the nine characters of "HTTP/1.0 ", so twelve are needed before its three
    // digits are there.
    if (raw.rfind("HTTP/1.", 0) == 0 && raw.size() >= 12) reply.status = std::atoi(raw.c_str() + 9);
    const std::size_t split = raw.find("\r\n\r\n");
    const std::string body = split == std::string::npos ? std::string() : raw.substr(split + 4);
    bool found = false;
    reply.command = Field(body, "SVCMD=[", ']', found);
    const std::string game = Field(body, "GAME={", '}', found);
    // "3,10" gives {3, 10}. A trailing comma adds nothing, while an empty place between commas
    // counts as 0: "3,,4" gives {3, 0, 4}.
    if (found && !game.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = game.find(',', start);
            if (comma == std::string::npos) {
                if (start < game.size()) reply.game.push_back(ClientStrToInt(game.substr(start)));
                break;
            }
            reply.game.push_back(ClientStrToInt(game.substr(start, comma - start)));
            start = comma + 1;
        }
    }
    reply.online = Field(body, "ONLINE={", '}', found);
    return reply;
}

ParsedReply Exchange(const Endpoint& endpoint, const std::string& text, std::chrono::milliseconds timeout) {
    const int fd = Connect(endpoint);
    if (fd < 0) return {};
    std::string raw;
    if (SendAll(fd, text)) {
        // One deadline covers all the reads, so a server that trickles bytes cannot stretch the
        // exchange beyond it.
        const Clock::time_point deadline = Clock::now() + timeout;
        char chunk[8960];
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero is the server's close, the normal end of a reply. After an error or a timeout,
            // too, whatever has arrived is still parsed.
            if (n <= 0) break;
            raw.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ParseReplyText(raw);
}

void SendAndAbandon(const Endpoint& endpoint, const std::string& query) {
    const int fd = Connect(endpoint);
    if (fd < 0) return;
    SendAll(fd, ClientRequestText(query));
    ::close(fd);
}

AbandonedRequest::AbandonedRequest(const Endpoint& endpoint, const std::string& query) : fd_(Connect(endpoint)) {
    // A failed send closes the connection at once, so Sent() is false for it just as for a failed
    // connect.
    if (fd_ >= 0 && !SendAll(fd_, ClientRequestText(query))) Abandon();
}

void AbandonedRequest::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    // Reset so that a second call, such as the destructor's after an explicit Abandon(), does not
    // close a descriptor number that may since belong to something else.
    fd_ = -1;
}

long StatusNumber(const Endpoint& endpoint, const std::string& key) {
    const std::string raw = Exchange(endpoint, "GET /status HTTP/1.0\r\n\r\n").raw;
    const std::size_t at = raw.find("\"" + key + "\":");
    // The 3 covers the two quotes and the colon around the key, so atol starts right at the value.
    return at == std::string::npos ? -1 : std::atol(raw.c_str() + at + key.size() + 3);
}

bool WaitForHeldPolls(const Endpoint& endpoint, long polls, std::chrono::milliseconds limit) {
    // Each check is a status request of its own. A failed one reads as -1, which does not match a
    // count of zero or more, so the wait goes on.
    return mowra_test::WaitUntil([&] { return StatusNumber(endpoint, "waits_held") == polls; }, limit,
                                 std::chrono::milliseconds(2));
}

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number starts after the six characters of "VmRSS:", and atol skips the blanks before
        // it. A process that is gone has no file to read and gives -1.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

ClientModel::ClientModel(Endpoint endpoint, std::string user, std::uint32_t seed)
    : endpoint_(std::move(endpoint)), user_(std::move(user)), random_(seed) {
    MoveRecord record;
    NewBoard(record, 6);
    for (int i = 0; i < 14; ++i) board_[i] = record.board[i];
}

int ClientModel::ChoosePit() {
    std::vector<int> legal;
    // The own side is pits 0 to 5; only pits with seeds may be played, and -1 means there are
    // none.
    for (int pit = 0; pit < 6; ++pit)
        if (board_[pit] > 0) legal.push_back(pit);
    if (legal.empty()) return -1;
    return legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(random_)];
}

std::string ClientModel::ReplayPartnerMoves() {
    while (replayPos_ < static_cast<int>(moves_.size())) {
        const int value = moves_[replayPos_];
        // Pits 7 to 12 are the partner's on this board. When the partner moved first its moves are
        // numbered from 0, so 2 means pit 9; otherwise they already carry the board's numbers. The
        // range is checked before the board is indexed.
        const int pit = partnerFirst_ ? value + 7 : value;
        if (pit < 7 || pit > 12) return "game value " + std::to_string(value) + " is not a partner pit";
        if (board_[pit] <= 0) return "partner move " + std::to_string(value) + " names an empty pit";
        Sow(board_.data(), pit);
        ++replayPos_;
    }
    return {};
}

std::string ClientModel::HandleReply(const ParsedReply& reply) {
    const std::string& c = reply.command;
    auto takeValues = [&] {
        // Only a list longer than what is already on the board is taken, so an older or empty list
        // cannot replace the known moves.
        if (static_cast<int>(reply.game.size()) > replayPos_) moves_ = reply.game;
    };
    switch (state_) {
        case State::Pairing:
            if (c == "YMOVE") {
                // A turn given straight from pairing means this player moves first, so its pits
                // keep their own numbers. An ACK leaves partnerFirst_ at true.
                state_ = State::MyTurn;
                partnerFirst_ = false;
            } else if (c == "ACK") {
                state_ = State::PartnerTurn;
            } else if (c == "REJ") {
                rejected_ = true;
            } else if (c == "GOVER") {
                serverGameOver_ = true;
            }
            return {};
        case State::MyTurn:
            // ACK here would hand the turn to the partner while it is ours.
            if (c == "ACK") return "ACK to a poll during the player's own turn";
            if (c == "POFF") partnerLeft_ = true;
            if (c == "GOVER") serverGameOver_ = true;
            return {};
        case State::MoveSent: {
            const bool played = c == "ACK" || c == "YMOVE" || c == "POFF" || c == "GOVER";
            // A move that was not accepted leaves the board and the replay position as they were,
            // and the next round chooses a pit again.
            if (!played) {
                state_ = State::MyTurn;
                return {};
            }
            Sow(board_.data(), pendingPit_);
            // The own move is counted here, so the replay later skips it when a longer list
            // arrives. The server's list must now have exactly this length and end with the number
            // sent: pit 2 is 9 when the partner moved first.
            ++replayPos_;
            const int number = partnerFirst_ ? pendingPit_ + 7 : pendingPit_;
            if (static_cast<int>(reply.game.size()) != replayPos_ || reply.game.back() != number)
                return "accepted move " + std::to_string(number) + " missing from the move list";
            if (c == "ACK") state_ = State::PartnerTurn;
            if (c == "YMOVE") state_ = State::MyTurn;
            if (c == "POFF") partnerLeft_ = true;
            if (c == "GOVER") serverGameOver_ = true;
            return {};
        }
        case State::PartnerTurn:
            if (c == "YMOVE") state_ = State::MyTurn;
            if (c == "POFF") partnerLeft_ = true;
            if (c == "GOVER") serverGameOver_ = true;
            // Taken also with POFF or GOVER, so that the last moves still reach the board.
            takeValues();
            return {};
        default: return {};
    }
}

std::string ClientModel::PlayMatch(std::chrono::milliseconds budget) {
    const Clock::time_point deadline = Clock::now() + budget;
    // Anything but ACK, a missing reply included, counts as a rejection and not as a protocol
    // fault.
    if (Query(endpoint_, "ver=092").command != "ACK") {
        rejected_ = true;
        return {};
    }
    state_ = State::Registering;
    const ParsedReply reg = Query(endpoint_, user_ + "&reg");
    if (reg.command != "ACK") {
        rejected_ = true;
        return {};
    }
    state_ = State::Pairing;

    while (!rejected_ && !partnerLeft_ && !serverGameOver_) {
        // Checked only between requests, so a match can overrun its budget by the time one round
        // takes.
        if (Clock::now() > deadline) return "match did not finish in time";
        ParsedReply reply;
        if (state_ == State::MyTurn && replayPos_ >= static_cast<int>(moves_.size())) {
            pendingPit_ = ChoosePit();
            if (pendingPit_ < 0) return "own turn with no seeds on the own side";
            // Half the time a poll is in progress when the player taps.
            if (random_() % 2 == 0) SendAndAbandon(endpoint_, user_ + "&wait");
            const int number = partnerFirst_ ? pendingPit_ + 7 : pendingPit_;
            // Set before the reply is handled, because HandleReply reads the same command
            // differently in each state.
            state_ = State::MoveSent;
            reply = Query(endpoint_, user_ + "&move=" + std::to_string(number));
        } else {
            reply = Query(endpoint_, user_ + "&wait");
        }
        if (!reply.received) return "no reply from the server";
        if (std::string fault = HandleReply(reply); !fault.empty()) return fault;
        if (std::string fault = ReplayPartnerMoves(); !fault.empty()) return fault;
        // Tried on a copy, so the board itself changes only when the match is over.
        std::array<int, 14> swept = board_;
        if (SweepIfGameOver(swept.data())) {
            board_ = swept;  // the client ends the match itself once its board shows the end
            return {};
        }
    }
    // An end flag: moves already received still finish on the board, and a
    // finished board is swept as the client's screen does.
    std::string fault = ReplayPartnerMoves();
    SweepIfGameOver(board_.data());
    return fault;
}

void ClientModel::Leave() { Query(endpoint_, user_ + "&unreg"); }

}  // namespace mowra::server::testing

/*
 * Plays the client's side of one HTTP exchange at a time over a real socket and spoils some
 * exchanges by chance. Request draws the fate of the exchange, connects and queues the text;
 * repeated calls to Progress move the bytes, as nothing runs in the background; Finish closes the
 * socket and settles the state. The descriptor, the buffers and the fate belong to the current
 * request, so a new Request drops the old connection before it sets them up again.
 */
#include "tests/server/model_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mowra::server::testing {

namespace {

// A chance of 0 returns before drawing and takes no number from the generator. The draw lies in
// [0, 1), so a chance of 1 hits without exception.
bool Chance(std::mt19937& random, double p) {
    return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
}

bool IsMove(const std::string& query) { return query.find("&move=") != std::string::npos; }
bool IsWait(const std::string& query) { return query.find("&wait") != std::string::npos; }

}  // namespace

ModelTransport::ModelTransport(Endpoint endpoint, FaultPlan plan, std::uint32_t seed)
    : endpoint_(std::move(endpoint)), plan_(plan), random_(seed) {}

ModelTransport::~ModelTransport() { Drop(); }

void ModelTransport::Drop() {
    if (fd_ >= 0) ::close(fd_);
    // Without the reset, a later Drop would close the same number again, which by then may belong
    // to another socket.
    fd_ = -1;
}

void ModelTransport::Request(const std::string& query) {
    Drop();  // a new request abandons the old one
    ++requestsStarted_;
    in_.clear();
    reply_ = {};
    state_ = State::InProgress;

    // Every chance is drawn for every request, so that one kind of fault
    // does not shift the draws of another between runs.
    const bool loseMove = Chance(random_, plan_.loseMoveRequest);
    const bool loseMoveReply = Chance(random_, plan_.loseMoveReply);
    const bool loseWaitReply = Chance(random_, plan_.loseWaitReply);
    const bool cutWait = Chance(random_, plan_.closeHeldWait);
    const int cutSteps = std::uniform_int_distribution<int>(1, 6)(random_);
    fate_ = Fate::Deliver;
    if (IsMove(query)) {
        if (loseMove)
            fate_ = Fate::LoseRequest;
        else if (loseMoveReply)
            fate_ = Fate::LoseReply;
    } else if (IsWait(query)) {
        if (cutWait)
            fate_ = Fate::CutWait;
        else if (loseWaitReply)
            fate_ = Fate::LoseReply;
    }
    if (fate_ == Fate::LoseRequest) {
        ++faults_.requestsLost;
        state_ = State::Failed;
        return;
    }
    cutAfterPolls_ = cutSteps;

    // The game connects synchronously; on loopback this is immediate.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(endpoint_.port);
    ::inet_pton(AF_INET, endpoint_.host.c_str(), &peer.sin_addr);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        Drop();
        state_ = State::Failed;
        return;
    }
    out_ = ClientRequestText(query);
}

void ModelTransport::Finish(bool failed) {
    Drop();
    if (!failed && in_.empty()) failed = true;  // closed before the first byte
    // A reply counts as lost only when it came whole; a connection that broke earlier fails
    // without being counted.
    if (!failed && fate_ == Fate::LoseReply) {
        ++faults_.repliesLost;  // the server wrote all of it
        lostCommand_ = ParseReplyText(in_).command;
        failed = true;
    }
    if (failed) {
        state_ = State::Failed;
        return;
    }
    reply_ = ParseReplyText(in_);
    state_ = State::Parsed;
}

void ModelTransport::Progress(int ms) {
    if (state_ != State::InProgress || fd_ < 0) {
        // Sleeps for the time given, so a caller's loop does not spin when nothing is in progress.
        if (ms > 0) ::poll(nullptr, 0, ms);
        return;
    }
    // POLLOUT is asked for only while bytes are unsent: an idle socket is writable nearly at once
    // and would end the wait for the reply early.
    pollfd waiting{fd_, static_cast<short>(out_.empty() ? POLLIN : (POLLIN | POLLOUT)), 0};
    ::poll(&waiting, 1, ms);
    while (!out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return Finish(true);
        }
        out_.erase(0, static_cast<std::size_t>(n));
    }
    char chunk[8960];
    while (true) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return Finish(false);  // the server closed: the reply is whole
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return Finish(true);
    }
    // A held "&wait" cut off by the network: the client sees a failure, the
    // server sees the connection close.
    if (fate_ == Fate::CutWait && in_.empty() && --cutAfterPolls_ <= 0) {
        // A draw of 3 counts down 2, 1, 0, so the third step without a reply byte makes the cut.
        // Once a byte is in, the reply is left to finish.
        ++faults_.waitsCut;
        Finish(true);
    }
}

ModelTransport::State ModelTransport::TakeState() {
    const State taken = state_;
    if (state_ == State::Parsed || state_ == State::Failed) state_ = State::Idle;
    return taken;
}

}  // namespace mowra::server::testing

// Test clients for the game server over real loopback connections: one
// request per connection, written exactly as the game's transport writes it,
// and a model of the game client's conversation that plays whole games.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace mowra::server::testing {

struct Endpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string source;  // local address to connect from (another loopback address), empty for any
};

// The fields the game client takes from a reply body: each key at its first
// occurrence, missing ones left empty.
struct ParsedReply {
    bool received = false;  // at least one byte arrived before the close
    int status = 0;         // HTTP status code, 0 when not parsed
    std::string command;
    std::vector<int> game;
    std::string online;
    std::string raw;
};

ParsedReply ParseReplyText(const std::string& raw);

// The request text of the game's transport for `query`.
std::string ClientRequestText(const std::string& query);

// Connects, sends `text`, reads until the server closes (or `timeout`).
ParsedReply Exchange(const Endpoint& endpoint, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

inline ParsedReply Query(const Endpoint& endpoint, const std::string& query,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    return Exchange(endpoint, ClientRequestText(query), timeout);
}

// Opens a connection, sends a "&wait" and drops it without reading: what the
// game client does when the player moves while a poll is in progress.
void SendAndAbandon(const Endpoint& endpoint, const std::string& query);

// The same in two steps: the request goes out now, its connection is
// dropped unread at Abandon() (or when the object goes).
class AbandonedRequest {
public:
    AbandonedRequest(const Endpoint& endpoint, const std::string& query);
    ~AbandonedRequest() { Abandon(); }
    AbandonedRequest(const AbandonedRequest&) = delete;
    AbandonedRequest& operator=(const AbandonedRequest&) = delete;
    bool Sent() const { return fd_ >= 0; }
    void Abandon();

private:
    int fd_ = -1;
};

// A number of the server's GET /status answer, -1 when absent.
long StatusNumber(const Endpoint& endpoint, const std::string& key);
// Until the server holds exactly `polls` polls ("waits_held"), at most `limit`.
bool WaitForHeldPolls(const Endpoint& endpoint, long polls,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Plays one online match the way the game client's protocol steps do: version
// check, registration, polling, sending moves, mapping the numbering, and
// replaying the partner's moves on its own board (itself always side A).
// A quick model: it asks again at once after every answer, where the game
// waits for its 10-second tick after a move; protocol_client.h models that
// tick and the screen's passes, for whole games through lost replies.
class ClientModel {
public:
    enum class State { CheckingVersion, Registering, Pairing, MyTurn, MoveSent, PartnerTurn };

    ClientModel(Endpoint endpoint, std::string user, std::uint32_t seed);

    // Runs until an end condition or `budget` runs out; returns a description
    // of the first protocol fault seen, empty when none.
    std::string PlayMatch(std::chrono::milliseconds budget);

    const std::array<int, 14>& Board() const { return board_; }
    bool PartnerFirst() const { return partnerFirst_; }
    bool Rejected() const { return rejected_; }
    bool PartnerLeft() const { return partnerLeft_; }
    bool GameOver() const { return serverGameOver_; }
    int MovesPlayed() const { return replayPos_; }
    const std::string& User() const { return user_; }

    // Leave: "&unreg" (its answer is not read by the game).
    void Leave();

private:
    std::string HandleReply(const ParsedReply& reply);
    std::string ReplayPartnerMoves();
    int ChoosePit();

    Endpoint endpoint_;
    std::string user_;
    std::mt19937 random_;
    State state_ = State::CheckingVersion;
    std::array<int, 14> board_{};
    bool partnerFirst_ = true;
    std::vector<int> moves_;
    int replayPos_ = 0;
    int pendingPit_ = -1;
    bool rejected_ = false;
    bool partnerLeft_ = false;
    bool serverGameOver_ = false;
};

// Resident memory of a process in KiB, from /proc/<pid>/status (VmRSS).
long ResidentKiB(int pid);

}  // namespace mowra::server::testing

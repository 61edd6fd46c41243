// Where the lobby keeps players and games: in this process's memory, or in
// Redis shared by any number of server processes.
//
// The lobby's rules run as transactions over a StoreView: they read the
// records they need, change them, and the store commits the changes as one.
// A shared store may run a transaction again on fresh records when another
// process changed them meanwhile, so a transaction touches nothing but its
// view and its own result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/match.h"
#include "server/reply.h"

namespace mowra::server {

// Wall-clock milliseconds since the epoch: comparable between processes.
using WallMillis = std::int64_t;
WallMillis WallNow();
// The same clock in microseconds: the order of requests that arrive at
// different processes of one machine.
std::uint64_t WallMicros();

// What a player has been told: counted only for answers that reached an
// open connection.
struct Delivery {
    std::size_t seen = 0;  // moves of its game
    Word lastWord = Word::REJ;
    WallMillis lastAnswerAt = 0;
    bool operator==(const Delivery&) const = default;
};

struct PlayerRecord {
    std::string name;
    std::string address;
    WallMillis waitingSince = 0;
    std::uint64_t gameId = 0;  // 0 while waiting for a partner
    int seat = 0;              // 0: moves first (pits 0-5); 1: pits 7-12
    Delivery told;
    // An accepted move and its answer, remembered until the player's next
    // request: a client whose reply was lost sends the same move again.
    bool lastRequestWasMove = false;
    int lastMovePit = -1;
    std::size_t lastMoveIndex = 0;  // its place in the game's move list
    Word lastMoveWord = Word::REJ;
    // The client learns that it moves second only from the ACK of the
    // pairing; until it shows that it has one, YMOVE would make it believe
    // it moves first.
    bool hasPairingAnswer = true;
    int promptPolls = 0;
    // The newest request taken, and when: an older one arriving later was
    // given up by its client (see Sender).
    std::uint64_t lastOrder = 0;
    WallMillis lastOrderAt = 0;
    // The player's newest request was held until then (wall ms; 0: not
    // held): a newer one arriving before must tell the process holding it
    // (a shared store says so only then).
    WallMillis pollHeldUntil = 0;
};

struct GameRecord {
    std::uint64_t id = 0;
    Match match;
    std::array<std::string, 2> names;
    std::array<bool, 2> present{true, true};
    bool bot = false;        // seat 1 is the computer
    bool abandoned = false;  // a player left before the end
    // The process searching the computer's turn, until when. Another may
    // take the turn over once the lease has run out.
    std::string botLeaseOwner;
    WallMillis botLeaseUntil = 0;
    // Since when the player to move has had the turn (the start, or the last
    // move played); 0 for a game recorded before turns were timed.
    WallMillis turnSince = 0;
    // The seat that lost the game by letting the turn limit pass (-1: none).
    int forfeitedBy = -1;

    bool Running() const { return !match.Over() && !abandoned; }
};

// One transaction's view of the shared state.
class StoreView {
public:
    virtual ~StoreView() = default;

    // A request of the known player `name` arrives: marks it seen now and
    // counts it, so that a held poll can tell it has been given up for a
    // newer request (RequestSerial grows with every request).
    virtual void NoteRequest(const std::string& name, WallMillis now) = 0;
    virtual std::uint64_t RequestSerial(const std::string& name) = 0;
    // Marks a known player seen now (its held poll was answered).
    virtual void Touch(const std::string& name, WallMillis now) = 0;

    virtual PlayerRecord* FindPlayer(const std::string& name) = 0;
    virtual PlayerRecord& AddPlayer(const std::string& name, WallMillis now) = 0;
    virtual void ErasePlayer(const std::string& name) = 0;
    virtual GameRecord* FindGame(std::uint64_t id) = 0;
    virtual GameRecord& AddGame() = 0;  // with a fresh id
    virtual void EraseGame(std::uint64_t id) = 0;

    // The waiting player whose "&wait" is held, if any ("" when none).
    virtual std::string PairingHolder() = 0;
    virtual void SetPairingHolder(const std::string& name) = 0;

    virtual std::size_t OnlineCount() = 0;
    // The count a limit is checked against: a shared store makes the commit
    // fail (and the transaction run again) when it changes meanwhile.
    virtual std::size_t OnlineCountForLimit() { return OnlineCount(); }
    // Players last seen before `cutoff`, at most `limit` of them.
    virtual std::vector<std::string> SilentPlayers(WallMillis cutoff, std::size_t limit) = 0;
    // Games against the computer that are still running.
    virtual std::vector<std::uint64_t> BotGames() = 0;

    // Names the server could not find, remembered for a while: how many
    // "&wait" answers such a name has had.
    virtual int StrangerAnswers(const std::string& name) = 0;
    virtual void NoteStrangerAnswer(const std::string& name, int answers) = 0;
    virtual void ForgetStranger(const std::string& name) = 0;

    // After the commit: the held poll of `name`, wherever it is, looks again.
    virtual void Wake(const std::string& name) = 0;
};

struct StoreCounts {
    std::size_t players = 0;
    std::size_t games = 0;
    std::size_t gamesRunning = 0;
};

class Store {
public:
    using Transaction = std::function<void(StoreView&)>;
    // false: the store could not be reached; nothing was changed.
    using Done = std::function<void(bool ok)>;
    // A held poll of `name` must look again; or, with `releaseBelow` > 0, a
    // newer request of `name` arrived: a held poll with a smaller serial has
    // been given up.
    using WakeHandler = std::function<void(const std::string& name, std::uint64_t releaseBelow)>;

    virtual ~Store() = default;
    // Runs `transaction`, then `done` on the lobby's io thread. A memory
    // store does both on the caller's thread before returning; a shared store
    // runs the transaction on a thread of its own (maybe more than once) and
    // posts `done`. Transactions for one player run one at a time, in the
    // order given; a shared store may run other players' side by side.
    // `player` is empty for work that is no player's (housekeeping, the
    // computer's turn).
    virtual void Run(const std::string& player, Transaction transaction, Done done) = 0;
    virtual void SetWakeHandler(WakeHandler handler) = 0;
    // Counts for /status; a shared store's are at most a moment old.
    virtual StoreCounts Counts() const = 0;
    // Round trips to a shared store so far (0 for memory).
    virtual std::uint64_t RoundTrips() const { return 0; }
    // Names this process as a holder of computer-partner leases.
    virtual std::string ProcessId() const = 0;
    virtual std::string Describe() const = 0;
};

}  // namespace mowra::server

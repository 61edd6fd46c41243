// Players, pairing and games: the game server's protocol state machine.
//
// The rules (lobby_rules.cpp) run as transactions over the store, which holds
// every player and game; this class keeps only what belongs to this process:
// the requests waiting for their answer, their hold timers, the computer's
// searches. These are touched on one io_context thread only, so nothing is
// locked; a shared store runs the rules' transactions on threads of its own
// (they touch nothing but their view). A request is answered through its
// Respond callback, at once or - for "&wait", or when the store is shared -
// later.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/match.h"
#include "server/outcome.h"
#include "server/store.h"
#include "server/query.h"
#include "server/rate_limited_log.h"
#include "server/reply.h"
#include "server/types.h"

namespace mowra::server {

// The game client polls again within the same screen pass when it has taken
// an answer, but repeats a failed request only at its next tick.
inline constexpr Millis kClientTick{10000};

struct LobbyOptions {
    Millis hold{5000};      // longest a "&wait" is held without news
    Millis silence{30000};  // a player with no request for this long is dropped
    std::size_t maxPlayers = 4096;
    Millis botAfter{0};  // pair a lone player with the computer after this; 0: never
    // How long a process may take for the computer's turn before another
    // process takes it over (the turn of one that died).
    Millis botLease{15000};
    // A poll this soon after an ACK was written shows that the ACK arrived.
    // It must stay below the client's tick less the hold, or a client repeating
    // failed polls at its tick could pass for one that polls at once.
    Millis promptWindow{2000};
    // A player to move who has not moved for this long loses the game (its
    // partner is told POFF, as for one who left); 0: no limit.
    Millis turnLimit{180000};
    // Log lines that clients' requests bring about, at most this many a
    // second (0: no limit).
    int clientLinesPerSecond = RateLimitedLog::kDefaultLinesPerSecond;
    // Tests only: a move's answer is written this long after the store took
    // the move, so that a test can stop the process in between.
    Millis moveAnswerDelay{0};
};

// The computer's whole turn for side B (pits 7-12) to move on `board`. It is
// called on the lobby's own worker thread, one call at a time, so a deep
// search never stalls the network thread.
using BotChooser = std::function<std::vector<int>(const std::array<int, kBoardPlaces>& board)>;

struct LobbyStats {
    std::size_t players = 0;       // registered, online
    std::size_t gamesRunning = 0;  // games neither over nor abandoned
    std::size_t games = 0;         // games still held in memory
    std::size_t holds = 0;         // "&wait" requests held now
};

class LobbyRules;

class Lobby {
public:
    // Writes the answer. Returns false when the client had already closed
    // the connection, so that the answer cannot reach it.
    using Respond = std::function<bool(const Reply&)>;

    // Names a request not answered yet, so that its connection can withdraw it.
    struct HoldTicket {
        std::string user;
        std::uint64_t id = 0;
        // Set for a poll held without news, whose answer at the end of the
        // hold counts nothing as told: it is answered by then.
        std::optional<Clock::time_point> quietUntil;
        explicit operator bool() const { return id != 0; }
    };

    // With no store given, the lobby keeps its state in memory.
    Lobby(boost::asio::io_context& io, LobbyOptions options, BotChooser bot = {}, EventLog log = {},
          std::shared_ptr<Store> store = {});
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Answers `query` from `sender` through `respond`, now or later. Returns
    // a non-empty ticket when the answer is not written yet. `respond` is
    // called at most once and must not call back into the lobby.
    HoldTicket Handle(const Query& query, const Sender& sender, Respond respond);

    // The connection of a pending request has gone: forget it without answering.
    void Withdraw(const HoldTicket& ticket);

    // How many polls, each arriving within the prompt window after an ACK was
    // written, show that a second mover has its pairing answer. Two: a
    // client repeating at its tick cannot produce two in a row.
    static constexpr int kPromptPollsToConfirm = 2;

    // A log for lines that clients bring about outside the lobby (the HTTP
    // server's refusals, the site's and the bridge's): they share its limit.
    // Lines after the lobby is gone are dropped.
    EventLog ClientLog();

    LobbyStats Stats() const;
    std::size_t OnlineCount() const { return store_->Counts().players; }
    const Store& Storage() const { return *store_; }

private:
    struct Pending;

    std::uint64_t AddPending(const std::string& name, const Sender& sender, Respond respond);
    void Run(std::uint64_t pendingId, const std::string& name, std::function<Outcome(StoreView&)> rules);
    void Finish(std::uint64_t pendingId, const std::string& name, Outcome outcome);
    // Writes the answer of a pending request and forgets the request; true
    // when its connection was still open.
    bool Answer(std::uint64_t pendingId, const Reply& reply);
    // Answers a request, if it is still pending; an answer counted as told
    // that does not reach its connection is taken back.
    void WriteAnswer(std::uint64_t pendingId, const std::string& name, Outcome::Answer answer);
    void StartHold(std::uint64_t pendingId, const Outcome::Hold& hold);
    void ReleaseLocalHold(const std::string& name, std::uint64_t below);
    void OnWake(const std::string& name, std::uint64_t releaseBelow);
    void OnHoldExpired(std::uint64_t pendingId);
    void ForgetPairingHold(const std::string& name);
    void Undeliver(const std::string& name, const Outcome::Answer::Counted& counted);
    void Apply(Outcome& outcome);

    void StartBotSearch(std::uint64_t gameId, const std::array<int, kBoardPlaces>& board, std::size_t movesBefore);
    void Housekeeping();
    void ScheduleHousekeeping();

    void Log(const std::string& line) const;
    // Lines driven by what clients send (nearly all: registrations, games,
    // moves, refusals, strangers): at most clientLinesPerSecond a second.
    void LogLimited(const std::string& line);

    boost::asio::io_context& io_;
    LobbyOptions options_;
    BotChooser bot_;
    EventLog log_;
    RateLimitedLog limited_;
    std::shared_ptr<Store> store_;
    // Fixed for the lobby's life; shared with the transactions, which a
    // shared store may run on its own threads, and after the lobby has gone.
    using RulesPtr = std::shared_ptr<const LobbyRules>;
    RulesPtr rules_;
    boost::asio::steady_timer housekeeping_;
    bool sweeping_ = false;

    std::unordered_map<std::uint64_t, std::unique_ptr<Pending>> pending_;
    // Held polls of this process by player name.
    std::unordered_map<std::string, std::uint64_t> holds_;

    // The computer's searches run here; their results come back to io_.
    std::unique_ptr<boost::asio::thread_pool> botWorker_;
    // Expires with the lobby, so results arriving late are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::uint64_t nextPendingId_ = 1;
};

}  // namespace mowra::server

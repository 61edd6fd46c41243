// Players, pairing and games: the game server's protocol state machine.
//
// Everything here runs on one io_context thread; nothing is locked. A request
// is answered through its Respond callback, at once or - for "&wait" - later,
// when there is news for the player or its hold times out.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/match.h"
#include "server/query.h"
#include "server/reply.h"

namespace mowra::server {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// The game client polls again within the same screen pass when it has taken
// an answer, but repeats a failed request only at its next tick.
inline constexpr Millis kClientTick{10000};

struct LobbyOptions {
    Millis hold{5000};       // longest a "&wait" is held without news
    Millis silence{30000};   // a player with no request for this long is dropped
    std::size_t maxPlayers = 4096;
    Millis botAfter{0};      // pair a lone player with the computer after this; 0: never
    // A poll this soon after an ACK was written shows that the ACK arrived.
    // It must stay below the client's tick less the hold, or a client repeating
    // failed polls at its tick could pass for one that polls at once.
    Millis promptWindow{2000};
};

// The computer's whole turn for side B (pits 7-12) to move on `board`. It is
// called on the lobby's own worker thread, one call at a time, so a deep
// search never stalls the network thread.
using BotChooser = std::function<std::vector<int>(const std::array<int, kBoardPlaces>& board)>;
using EventLog = std::function<void(const std::string& line)>;

struct LobbyStats {
    std::size_t players = 0;       // registered, online
    std::size_t gamesRunning = 0;  // games neither over nor abandoned
    std::size_t games = 0;         // games still held in memory
    std::size_t holds = 0;         // "&wait" requests held now
};

class Lobby {
public:
    // Writes the answer. Returns false when the client had already closed
    // the connection, so that the answer cannot reach it.
    using Respond = std::function<bool(const Reply&)>;

    // Names a held request, so that its connection can withdraw it.
    struct HoldTicket {
        std::string user;
        std::uint64_t id = 0;
        explicit operator bool() const { return id != 0; }
    };

    Lobby(boost::asio::io_context& io, LobbyOptions options, BotChooser bot = {}, EventLog log = {});
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Answers `query` from `address` through `respond`, now or later. Returns
    // a non-empty ticket when the request is held. `respond` is called at
    // most once and must not call back into the lobby.
    HoldTicket Handle(const Query& query, const std::string& address, Respond respond);

    // The connection of a held request has gone: forget it without answering.
    void Withdraw(const HoldTicket& ticket);

    // How many polls, each arriving within the prompt window after an ACK was
    // written, show that a second mover has its pairing answer. Two: a
    // client repeating at its tick cannot produce two in a row.
    static constexpr int kPromptPollsToConfirm = 2;

    LobbyStats Stats() const;
    std::size_t OnlineCount() const { return players_.size(); }

private:
    struct Hold;
    struct Player;
    struct Game;

    Player* Find(const std::string& name, const std::string& address);
    Game* GameOf(const Player& player);

    void AnswerStranger(const Query& query, const std::string& address, const Respond& respond);
    void Register(const Query& query, const std::string& address, const Respond& respond);
    HoldTicket Wait(Player& player, Respond respond);
    void Move(Player& player, int pit, const Respond& respond);
    void Resend(Player& player, Game& game, const Respond& respond);
    void Unregister(Player& player, const Respond& respond);

    HoldTicket StartHold(Player& player, Respond respond, Clock::time_point deadline);
    std::unique_ptr<Hold> TakeHold(Player& player);
    void AnswerHold(Player& player, Reply reply);
    void ReleaseAbandonedHold(Player& player);
    void OnHoldExpired(const std::string& name, std::uint64_t id);
    void WakeSeat(Game& game, int seat);

    void NotePoll(Player& player, Clock::time_point now);
    // The word a player in a game is owed now: GOVER, POFF, YMOVE or ACK.
    Word WordFor(const Player& player, const Game& game) const;
    // The answer to a "&wait" of a player in a game; false means "hold it".
    bool PlayReply(const Player& player, const Game& game, bool holdExpired, Reply& out) const;
    Reply MakeReply(Word word, const Game* game) const;
    // Answers and, when the answer reached an open connection, remembers
    // what the player has been told.
    void Send(Player& player, const Respond& respond, Reply reply);

    Game& StartGame(Player& first, Player* second);
    void StartBotTurn(Game& game);
    void FinishBotTurn(std::uint64_t gameId, std::size_t movesBefore, const std::vector<int>& chain);
    enum class Leaving { Unregistered, Silent };
    void RemovePlayer(const std::string& name, Leaving how);
    void Housekeeping();
    void ScheduleHousekeeping();
    bool BotDue(const Player& player, Clock::time_point now) const;

    void Log(const std::string& line) const;
    // Lines driven by what clients send (refusals, resends, strangers): at
    // most a few a second, so a flood cannot fill the operator's disk.
    void LogLimited(const std::string& line);

    boost::asio::io_context& io_;
    LobbyOptions options_;
    BotChooser bot_;
    EventLog log_;
    boost::asio::steady_timer housekeeping_;

    std::unordered_map<std::string, Player> players_;
    std::unordered_map<std::uint64_t, Game> games_;
    // The waiting player whose "&wait" is held, if any. Two waiting players
    // with live requests are paired at once, so there is never more than one.
    std::string pairingHolder_;

    // The computer's searches run here; their results come back to io_.
    std::unique_ptr<boost::asio::thread_pool> botWorker_;
    // Expires with the lobby, so results arriving late are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Clock::time_point limitedWindow_{};
    int limitedInWindow_ = 0;
    std::uint64_t limitedSuppressed_ = 0;

    std::uint64_t nextHoldId_ = 1;
    std::uint64_t nextGameId_ = 1;
    std::size_t holdCount_ = 0;
};

}  // namespace mowra::server

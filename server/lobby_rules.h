// The lobby's rules: pairing, turns and moves checked with the game's own
// rules, resends, the pairing-answer evidence, POFF, GOVER, silence and the
// computer partner. Each entry is one transaction over the store; it returns
// what this process must do afterwards (answer, hold, log, search).
//
// A shared store may run a transaction more than once, on another thread
// than the lobby's: the rules touch nothing but the view and their result.
#pragma once

#include <string>
#include <vector>

#include "server/lobby.h"
#include "server/outcome.h"
#include "server/query.h"
#include "server/store.h"

namespace mowra::server {

class LobbyRules {
public:
    LobbyRules(const LobbyOptions& options, std::string processId)
        : options_(options), processId_(std::move(processId)) {}

    Outcome Register(StoreView& view, const Query& query, const Sender& sender, WallMillis now) const;
    // "&wait", "&move" and "&unreg".
    Outcome Request(StoreView& view, const Query& query, const Sender& sender, WallMillis now) const;
    // A held poll looks again: woken by news, or its hold ran out.
    Outcome HoldCheck(StoreView& view, const std::string& name, std::uint64_t serial, bool expired,
                      WallMillis now) const;
    // A held pairing poll was withdrawn.
    Outcome ClearPairing(StoreView& view, const std::string& name) const;
    // An answer counted as delivered did not reach its connection.
    Outcome Undeliver(StoreView& view, const std::string& name, const Delivery& before, const Delivery& after) const;
    Outcome FinishBotTurn(StoreView& view, std::uint64_t gameId, std::size_t movesBefore, const std::vector<int>& chain,
                          WallMillis now) const;
    // Drops silent players; takes over computer turns whose lease ran out.
    Outcome Sweep(StoreView& view, WallMillis now) const;

    // A request is taken as overtaken only this soon after the newer one:
    // later, a smaller order means the balancer in front was restarted.
    static constexpr WallMillis kOvertakenWindow = 5000;

private:
    Outcome Stranger(StoreView& view, const Query& query, const std::string& address) const;
    // A newer request of this player was handled already.
    static bool Overtaken(const PlayerRecord& player, const Sender& sender, WallMillis now);
    static void NoteOrder(PlayerRecord& player, const Sender& sender, WallMillis now);
    static Outcome OvertakenAnswer(StoreView& view, const PlayerRecord& player);
    Outcome Wait(StoreView& view, PlayerRecord& player, WallMillis now) const;
    Outcome Move(StoreView& view, PlayerRecord& player, int pit, WallMillis now) const;
    Outcome Resend(StoreView& view, PlayerRecord& player, GameRecord& game, WallMillis now) const;
    Outcome Unregister(StoreView& view, PlayerRecord& player) const;

    enum class Leaving { Unregistered, Silent };
    void RemovePlayer(StoreView& view, std::string name, Leaving how, Outcome& out) const;
    GameRecord& StartGame(StoreView& view, PlayerRecord& first, PlayerRecord* second, WallMillis now,
                          Outcome& out) const;
    // When the player to move loses the game for not moving (0: never).
    WallMillis TurnEnds(const GameRecord& game) const;
    // Ends the game, lost by the player to move, once its turn has run out.
    void EnforceTurnLimit(StoreView& view, GameRecord& game, WallMillis now, Outcome& out) const;
    void MaybeStartBot(GameRecord& game, WallMillis now, Outcome& out) const;
    void NotePoll(PlayerRecord& player, WallMillis now, Outcome& out) const;
    bool BotDue(const PlayerRecord& player, WallMillis now) const;
    // The word a player in a game is owed now: GOVER, POFF, YMOVE or ACK.
    static Word WordFor(const PlayerRecord& player, const GameRecord& game);
    // The answer to a "&wait" of a player in a game; false means "hold it".
    bool PlayReply(StoreView& view, const PlayerRecord& player, const GameRecord& game, bool holdExpired,
                   Reply& out) const;
    static Reply MakeReply(StoreView& view, Word word, const GameRecord* game);
    // Answers and counts the answer as told.
    static void Deliver(PlayerRecord& player, bool inGame, Reply reply, WallMillis now, Outcome& out);
    static GameRecord* GameOf(StoreView& view, const PlayerRecord& player);

    LobbyOptions options_;
    std::string processId_;
};

}  // namespace mowra::server

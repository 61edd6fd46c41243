#include "server/lobby_rules.h"

#include <algorithm>
#include <string_view>

namespace mowra::server {

namespace {
constexpr int kBotSeat = 1;  // the human waited longer, so the computer moves second
// Silent players dropped by one sweep at most; the next sweep takes the rest.
constexpr std::size_t kSweepBatch = 64;

// Lines about what the server itself did wrong (a lease run out, a chooser
// that chose nothing) are always shown.
void LogTo(Outcome& out, std::string text) { out.logs.push_back({false, std::move(text)}); }
// Lines a client's requests bring about (registrations, games, moves, leaving,
// refusals) are limited: a flood cannot fill the disk.
void LogLimitedTo(Outcome& out, std::string text) { out.logs.push_back({true, std::move(text)}); }

// Why a move was refused, for the log. Every case is named, so that a new
// one cannot go without its text.
std::string_view RefusalText(MoveOutcome outcome) {
    switch (outcome) {
        case MoveOutcome::NotYourTurn: return "not their turn";
        case MoveOutcome::NotYourPit: return "not their pit";
        case MoveOutcome::EmptyPit: return "empty pit";
        case MoveOutcome::Finished: return "game over";
        case MoveOutcome::TurnPasses:
        case MoveOutcome::ExtraTurn:
        case MoveOutcome::GameOver: return "accepted";
    }
    return "refused";
}
}  // namespace

GameRecord* LobbyRules::GameOf(StoreView& view, const PlayerRecord& player) {
    return player.gameId == 0 ? nullptr : view.FindGame(player.gameId);
}

Reply LobbyRules::MakeReply(StoreView& view, Word word, const GameRecord* game) {
    Reply reply;
    reply.word = word;
    if (game) reply.game = game->match.Moves();
    reply.online = view.OnlineCount();
    return reply;
}

void LobbyRules::Deliver(PlayerRecord& player, bool inGame, Reply reply, WallMillis now, Outcome& out) {
    player.pollHeldUntil = 0;
    const Delivery before = player.told;
    if (inGame) player.told.seen = reply.game.size();
    player.told.lastWord = reply.word;
    player.told.lastAnswerAt = now;
    out.next = Outcome::Answer{std::move(reply), Outcome::Answer::Counted{before, player.told}};
}

Outcome LobbyRules::Register(StoreView& view, const Query& query, const Sender& sender, WallMillis now) const {
    const std::string& address = sender.address;
    Outcome out;
    if (PlayerRecord* player = view.FindPlayer(query.user)) {
        // A repeated registration (its reply was lost) is taken again; the
        // name is refused to anyone else.
        if (player->address != address) {
            LogLimitedTo(out, "refused registration of " + query.user + " from " + address + ": name in use");
            out.next = Outcome::Answer{MakeReply(view, Word::REJ, nullptr)};
            return out;
        }
        if (Overtaken(*player, sender, now)) return OvertakenAnswer(view, *player);
        NoteOrder(*player, sender, now);
        view.Touch(query.user, now);
        // The client registers once per match, so this is a second device
        // with the same name behind the same address; both play as one.
        if (const GameRecord* game = GameOf(view, *player); game && game->Running())
            LogLimitedTo(out, "second registration of " + query.user + " from " + address + " while in game " +
                                  std::to_string(game->id) + ": taken as the same player");
        out.next = Outcome::Answer{MakeReply(view, Word::ACK, nullptr)};
        return out;
    }
    if (view.OnlineCountForLimit() >= options_.maxPlayers) {
        LogLimitedTo(out, "refused registration of " + query.user + " from " + address + ": server full");
        out.next = Outcome::Answer{MakeReply(view, Word::REJ, nullptr)};
        return out;
    }
    PlayerRecord& player = view.AddPlayer(query.user, now);
    player.address = address;
    player.waitingSince = now;
    NoteOrder(player, sender, now);
    view.ForgetStranger(query.user);
    LogLimitedTo(
        out, "registered " + player.name + " from " + address + " (" + std::to_string(view.OnlineCount()) + " online)");
    out.next = Outcome::Answer{MakeReply(view, Word::ACK, nullptr)};
    return out;
}

Outcome LobbyRules::Request(StoreView& view, const Query& query, const Sender& sender, WallMillis now) const {
    PlayerRecord* player = view.FindPlayer(query.user);
    // A name belongs to the address that registered it.
    if (!player || player->address != sender.address) return Stranger(view, query, sender.address);
    // E.g. a poll that the move sent after it overtook on the way to another
    // process: taken now, it would make the move's resend look like a new move.
    if (Overtaken(*player, sender, now)) return OvertakenAnswer(view, *player);
    NoteOrder(*player, sender, now);
    view.NoteRequest(player->name, now);
    player->pollHeldUntil = 0;  // given up for this one, if there was one
    if (query.kind != QueryKind::Move) player->lastRequestWasMove = false;
    switch (query.kind) {
        case QueryKind::Wait: return Wait(view, *player, now);
        case QueryKind::Move: return Move(view, *player, query.move, now);
        case QueryKind::Unregister: return Unregister(view, *player);
        default: {
            Outcome out;
            out.next = Outcome::Answer{MakeReply(view, Word::REJ, nullptr)};
            return out;
        }
    }
}

Outcome LobbyRules::Stranger(StoreView& view, const Query& query, const std::string& address) const {
    // The name was dropped for silence, or the store lost it. REJ for a move
    // keeps the client's board (a move it believes taken would be sown). For
    // polls, the first REJ ends pairing ("No game"); in a game the client
    // takes REJ as "nothing new" and polls again, and the next, POFF, shows
    // "Partner left".
    Outcome out;
    Word word = Word::REJ;
    if (query.kind == QueryKind::Wait) {
        const int answers = view.StrangerAnswers(query.user);
        word = answers == 0 ? Word::REJ : Word::POFF;
        view.NoteStrangerAnswer(query.user, answers + 1);
    }
    if (query.kind == QueryKind::Wait || query.kind == QueryKind::Move)
        LogLimitedTo(out, "unknown player " + query.user + " from " + address + " (server restarted, or dropped): " +
                              (query.kind == QueryKind::Wait ? "&wait" : "&move") + " answered " +
                              std::string(WordText(word)));
    out.next = Outcome::Answer{MakeReply(view, word, nullptr)};
    return out;
}

bool LobbyRules::Overtaken(const PlayerRecord& player, const Sender& sender, WallMillis now) {
    return sender.order != 0 && sender.order < player.lastOrder && now - player.lastOrderAt < kOvertakenWindow;
}

Outcome LobbyRules::OvertakenAnswer(StoreView& view, const PlayerRecord& player) {
    // Its client has given it up: answered as a poll given up for a newer
    // request is, so that the connection ends (closing it unanswered would
    // read to a balancer as a failed process), and not counted as told.
    Outcome out;
    LogLimitedTo(out, player.name +
                          ": a request older than one already handled (given up by its client) answered "
                          "WPAIR, nothing done");
    out.next = Outcome::Answer{MakeReply(view, Word::WPAIR, nullptr)};
    return out;
}

void LobbyRules::NoteOrder(PlayerRecord& player, const Sender& sender, WallMillis now) {
    if (sender.order == 0) return;
    player.lastOrder = sender.order;
    player.lastOrderAt = now;
}

bool LobbyRules::BotDue(const PlayerRecord& player, WallMillis now) const {
    return options_.botAfter.count() > 0 && now - player.waitingSince >= options_.botAfter.count();
}

Outcome LobbyRules::Wait(StoreView& view, PlayerRecord& player, WallMillis now) const {
    Outcome out;
    if (GameRecord* game = GameOf(view, player)) {
        NotePoll(player, now, out);
        EnforceTurnLimit(view, *game, now, out);
        Reply reply;
        if (PlayReply(view, player, *game, false, reply)) {
            Deliver(player, true, std::move(reply), now, out);
            return out;
        }
        Outcome::Hold hold;
        hold.until = now + options_.hold.count();
        // A hold that would outlast the turn ends with it, and the store is
        // asked then: the game may be lost by then.
        const WallMillis turnEnds = TurnEnds(*game);
        const bool endsWithTheTurn = turnEnds != 0 && turnEnds <= hold.until;
        if (endsWithTheTurn) hold.until = turnEnds;
        player.pollHeldUntil = hold.until;
        hold.serial = view.RequestSerial(player.name);
        // Ended with nothing heard, the hold repeats the last answer told;
        // until the pairing answer is confirmed, the store must count it.
        if (player.hasPairingAnswer && !endsWithTheTurn)
            hold.expiryReply = MakeReply(view, WordFor(player, *game), game);
        out.next = std::move(hold);
        return out;
    }

    if (BotDue(player, now)) {
        GameRecord& game = StartGame(view, player, nullptr, now, out);
        Deliver(player, true, MakeReply(view, Word::YMOVE, &game), now, out);
        return out;
    }
    const std::string holder = view.PairingHolder();
    if (!holder.empty() && holder != player.name) {
        PlayerRecord* first = view.FindPlayer(holder);
        if (first && first->gameId == 0) {
            // The player already waiting moves first; its held poll hears it.
            GameRecord& game = StartGame(view, *first, &player, now, out);
            view.SetPairingHolder("");
            view.Wake(holder);
            Deliver(player, true, MakeReply(view, Word::ACK, &game), now, out);
            return out;
        }
    }
    Outcome::Hold hold;
    hold.serial = view.RequestSerial(player.name);
    hold.pairing = true;
    hold.until = now + options_.hold.count();
    if (options_.botAfter.count() > 0)
        hold.until = std::min(hold.until, player.waitingSince + options_.botAfter.count());
    player.pollHeldUntil = hold.until;
    if (holder != player.name) view.SetPairingHolder(player.name);
    out.next = std::move(hold);
    return out;
}

Outcome LobbyRules::HoldCheck(StoreView& view, const std::string& name, std::uint64_t serial, bool expired,
                              WallMillis now) const {
    Outcome out;
    PlayerRecord* player = view.FindPlayer(name);
    if (!player) {
        out.next = Outcome::Answer{MakeReply(view, Word::REJ, nullptr)};
        return out;
    }
    if (view.RequestSerial(name) != serial) {
        // Given up for a newer request: answered so that its connection
        // ends, but not counted as told.
        out.next = Outcome::Answer{MakeReply(view, Word::WPAIR, nullptr)};
        return out;
    }
    if (GameRecord* game = GameOf(view, *player)) {
        EnforceTurnLimit(view, *game, now, out);
        Reply reply;
        if (!PlayReply(view, *player, *game, expired, reply)) {
            out.next = Outcome::StillHeld{};
            return out;
        }
        view.Touch(name, now);  // its client was there all along
        Deliver(*player, true, std::move(reply), now, out);
        return out;
    }
    if (!expired) {
        out.next = Outcome::StillHeld{};
        return out;
    }
    view.Touch(name, now);
    if (view.PairingHolder() == name) view.SetPairingHolder("");
    if (BotDue(*player, now)) {
        GameRecord& game = StartGame(view, *player, nullptr, now, out);
        Deliver(*player, true, MakeReply(view, Word::YMOVE, &game), now, out);
        return out;
    }
    Deliver(*player, false, MakeReply(view, Word::WPAIR, nullptr), now, out);
    return out;
}

Outcome LobbyRules::ClearPairing(StoreView& view, const std::string& name) const {
    if (view.PairingHolder() == name) view.SetPairingHolder("");
    return {};
}

Outcome LobbyRules::Undeliver(StoreView& view, const std::string& name, const Delivery& before,
                              const Delivery& after) const {
    PlayerRecord* player = view.FindPlayer(name);
    if (player && player->told == after) player->told = before;
    return {};
}

void LobbyRules::NotePoll(PlayerRecord& player, WallMillis now, Outcome& out) const {
    if (player.hasPairingAnswer) return;
    const bool prompt =
        player.told.lastWord == Word::ACK && now - player.told.lastAnswerAt <= options_.promptWindow.count();
    player.promptPolls = prompt ? player.promptPolls + 1 : 0;
    if (player.promptPolls < Lobby::kPromptPollsToConfirm) return;
    player.hasPairingAnswer = true;
    LogLimitedTo(out, "game " + std::to_string(player.gameId) + ": " + player.name + " has its pairing answer");
}

Word LobbyRules::WordFor(const PlayerRecord& player, const GameRecord& game) {
    // A finished game stays finished even when a player leaves afterwards.
    if (game.match.Over()) return Word::GOVER;
    // The one who let the turn limit pass has lost: its game is over.
    if (game.abandoned) return game.forfeitedBy == player.seat ? Word::GOVER : Word::POFF;
    // During its own turn the client treats anything but ACK, POFF and GOVER
    // as "nothing new"; ACK would wrongly hand the turn to the partner.
    return game.match.SeatToMove() == player.seat ? Word::YMOVE : Word::ACK;
}

bool LobbyRules::PlayReply(StoreView& view, const PlayerRecord& player, const GameRecord& game, bool holdExpired,
                           Reply& out) const {
    Word word = WordFor(player, game);
    bool now = word == Word::GOVER || word == Word::POFF;
    if (!player.hasPairingAnswer) {
        // A client still waiting for its pairing answer takes ACK (partner
        // first) and nothing else safely: ACK it is, at once when the real
        // word would be something else.
        now = now || word != Word::ACK;
        word = Word::ACK;
    }
    const bool news = player.told.seen < game.match.Moves().size() || word != player.told.lastWord;
    if (!news && !now && !holdExpired) return false;
    out = MakeReply(view, word, &game);
    return true;
}

GameRecord& LobbyRules::StartGame(StoreView& view, PlayerRecord& first, PlayerRecord* second, WallMillis now,
                                  Outcome& out) const {
    GameRecord& game = view.AddGame();
    game.turnSince = now;
    game.names[0] = first.name;
    game.names[1] = second ? second->name : "computer";
    game.bot = second == nullptr;
    first.gameId = game.id;
    first.seat = 0;
    first.told.seen = 0;
    first.hasPairingAnswer = true;  // YMOVE is what it must hear anyway
    if (second) {
        second->gameId = game.id;
        second->seat = 1;
        second->told.seen = 0;
        second->hasPairingAnswer = false;
        second->promptPolls = 0;
    }
    LogLimitedTo(out, "game " + std::to_string(game.id) + " started: " + game.names[0] + " moves first against " +
                          game.names[1]);
    return game;
}

Outcome LobbyRules::Move(StoreView& view, PlayerRecord& player, int pit, WallMillis now) const {
    Outcome out;
    GameRecord* game = GameOf(view, player);
    if (!game) {
        out.next = Outcome::Answer{MakeReply(view, Word::REJ, nullptr)};
        return out;
    }
    Match& match = game->match;
    // The same move again with no other request between: its answer was
    // lost and the client repeats it at its next tick. Legal again or not
    // (the partner, or the move's own lap, may have refilled the pit), it
    // must not be played twice.
    if (player.lastRequestWasMove && player.lastMovePit == pit) return Resend(view, player, *game, now);
    player.lastRequestWasMove = false;
    EnforceTurnLimit(view, *game, now, out);
    if (game->abandoned) {
        out.next = Outcome::Answer{MakeReply(view, Word::REJ, game)};  // the next "&wait" reports POFF
        return out;
    }

    const MoveOutcome outcome = match.Play(player.seat, pit);
    if (!IsAccepted(outcome)) {
        LogLimitedTo(out, "game " + std::to_string(game->id) + ": refused move " + std::to_string(pit) + " by " +
                              player.name + " (" + std::string(RefusalText(outcome)) + ")");
        out.next = Outcome::Answer{MakeReply(view, Word::REJ, game)};
        return out;
    }
    // After YMOVE the client sends its next move with no poll between. Had
    // the move's lap refilled its own pit, choosing that pit again would read
    // exactly like a resend. ACK instead moves the client to its partner's
    // turn; its next poll (at its tick) brings YMOVE, and that poll marks
    // whatever follows as new.
    const bool refilledItself =
        outcome == MoveOutcome::ExtraTurn && match.Check(player.seat, pit) == MoveOutcome::TurnPasses;
    const Word word = outcome == MoveOutcome::GameOver                       ? Word::GOVER
                      : outcome == MoveOutcome::ExtraTurn && !refilledItself ? Word::YMOVE
                                                                             : Word::ACK;
    // Its client numbers its pits 7-12 only once it knows it moves second.
    player.hasPairingAnswer = true;
    player.lastRequestWasMove = true;
    player.lastMovePit = pit;
    player.lastMoveIndex = match.Moves().size() - 1;
    player.lastMoveWord = word;
    game->turnSince = now;
    LogLimitedTo(out, "game " + std::to_string(game->id) + ": " + player.name + " plays " + std::to_string(pit) +
                          (outcome != MoveOutcome::ExtraTurn ? ""
                           : refilledItself ? " and moves again after a poll (its lap refilled the pit)"
                                            : " and moves again"));
    if (outcome == MoveOutcome::GameOver) {
        const auto& board = match.Board();
        LogLimitedTo(out, "game " + std::to_string(game->id) + " over: " + game->names[0] + " " +
                              std::to_string(board[kStoreA]) + ", " + game->names[1] + " " +
                              std::to_string(board[kStoreB]));
    }
    Deliver(player, true, MakeReply(view, word, game), now, out);

    const int partner = 1 - player.seat;
    if (game->present[partner] && !(game->bot && partner == kBotSeat)) view.Wake(game->names[partner]);
    MaybeStartBot(*game, now, out);
    return out;
}

Outcome LobbyRules::Resend(StoreView& view, PlayerRecord& player, GameRecord& game, WallMillis now) const {
    Outcome out;
    const Match& match = game.match;
    const bool movesSince = match.Moves().size() > player.lastMoveIndex + 1;
    // The answer the accepted move would get now. When the partner has moved
    // since, ACK: the client plays its own move, and its next poll brings the
    // partner's moves with the word of the moment; any other word would leave
    // them out (the client reads the move list only while the partner is to
    // move).
    Word word = player.lastMoveWord;
    if (movesSince) {
        word = Word::ACK;
    } else if (match.Over()) {
        word = Word::GOVER;
    } else if (game.abandoned) {
        word = WordFor(player, game);
    }
    LogLimitedTo(out, "game " + std::to_string(game.id) + ": " + player.name + " sent move " +
                          std::to_string(player.lastMovePit) + " again (its answer was lost): answered " +
                          std::string(WordText(word)) + ", nothing played");
    Deliver(player, true, MakeReply(view, word, &game), now, out);
    return out;
}

void LobbyRules::MaybeStartBot(GameRecord& game, WallMillis now, Outcome& out) const {
    if (!game.bot || !game.Running() || game.match.SeatToMove() != kBotSeat) return;
    if (game.botLeaseUntil > now) return;  // a process is thinking already
    if (!game.botLeaseOwner.empty())
        LogTo(out, "game " + std::to_string(game.id) + ": the computer's turn is taken over from " +
                       game.botLeaseOwner + " (its lease ran out)");
    game.botLeaseOwner = processId_;
    game.botLeaseUntil = now + options_.botLease.count();
    out.botJobs.push_back({game.id, game.match.Board(), game.match.Moves().size()});
}

Outcome LobbyRules::FinishBotTurn(StoreView& view, std::uint64_t gameId, std::size_t movesBefore,
                                  const std::vector<int>& chain, WallMillis now) const {
    Outcome out;
    GameRecord* game = view.FindGame(gameId);
    if (!game || game->botLeaseOwner != processId_) return out;
    game->botLeaseOwner.clear();
    game->botLeaseUntil = 0;
    Match& match = game->match;
    if (!game->Running() || match.SeatToMove() != kBotSeat || match.Moves().size() != movesBefore) return out;

    bool played = false;
    for (int pit : chain) {
        if (match.Over() || match.SeatToMove() != kBotSeat) break;
        if (!IsAccepted(match.Play(kBotSeat, pit))) break;
        played = true;
    }
    if (!played) {
        // The chooser gave nothing playable: keep the game going with the
        // first legal pit rather than stalling the human.
        LogTo(out, "game " + std::to_string(gameId) + ": computer chose no legal move; playing the first one");
        for (int pit = 7; pit <= 12 && !played; ++pit) played = IsAccepted(match.Play(kBotSeat, pit));
    }
    game->turnSince = now;
    LogLimitedTo(out, "game " + std::to_string(gameId) + ": computer has moved (" +
                          std::to_string(match.Moves().size()) + " moves so far)");
    if (match.Over()) {
        const auto& board = match.Board();
        LogLimitedTo(out, "game " + std::to_string(gameId) + " over: " + game->names[0] + " " +
                              std::to_string(board[kStoreA]) + ", computer " + std::to_string(board[kStoreB]));
    }
    if (game->present[0]) view.Wake(game->names[0]);
    // A chain cut short leaves the computer to move: think again.
    if (played) MaybeStartBot(*game, now, out);
    return out;
}

WallMillis LobbyRules::TurnEnds(const GameRecord& game) const {
    // The computer's turn is the lease's business.
    if (options_.turnLimit.count() == 0 || game.turnSince == 0 || !game.Running()) return 0;
    if (game.bot && game.match.SeatToMove() == kBotSeat) return 0;
    return game.turnSince + options_.turnLimit.count();
}

void LobbyRules::EnforceTurnLimit(StoreView& view, GameRecord& game, WallMillis now, Outcome& out) const {
    const WallMillis ends = TurnEnds(game);
    if (ends == 0 || now < ends) return;
    const int mover = game.match.SeatToMove();
    game.abandoned = true;
    game.forfeitedBy = mover;
    const long long ms = options_.turnLimit.count();
    const std::string limit = std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "");
    LogLimitedTo(out, "game " + std::to_string(game.id) + " abandoned: " + game.names[mover] + " did not move for " +
                          limit + " s and loses it");
    // Both hear it, wherever their polls are held.
    for (int seat = 0; seat < 2; ++seat)
        if (game.present[seat] && !(game.bot && seat == kBotSeat)) view.Wake(game.names[seat]);
}

Outcome LobbyRules::Unregister(StoreView& view, PlayerRecord& player) const {
    Outcome out;
    out.next = Outcome::Answer{MakeReply(view, Word::ACK, GameOf(view, player))};
    RemovePlayer(view, player.name, Leaving::Unregistered, out);
    return out;
}

// `name` is a copy: the record it may come from is erased here.
void LobbyRules::RemovePlayer(StoreView& view, std::string name, Leaving how, Outcome& out) const {
    const char* why = how == Leaving::Silent ? "silent" : "left";
    PlayerRecord* player = view.FindPlayer(name);
    if (!player) return;
    if (GameRecord* game = GameOf(view, *player)) {
        game->present[player->seat] = false;
        if (game->Running()) {
            game->abandoned = true;
            LogLimitedTo(out, "game " + std::to_string(game->id) + " abandoned: " + name + " " + why);
            const int partner = 1 - player->seat;
            if (game->present[partner] && !(game->bot && partner == kBotSeat)) view.Wake(game->names[partner]);
        }
        const bool humanLeft = game->present[0] || (!game->bot && game->present[1]);
        if (!humanLeft) view.EraseGame(game->id);
    }
    if (view.PairingHolder() == name) view.SetPairingHolder("");
    view.ErasePlayer(name);
    LogLimitedTo(out, std::string(why) + ": " + name + " (" + std::to_string(view.OnlineCount()) + " online)");
}

Outcome LobbyRules::Sweep(StoreView& view, WallMillis now) const {
    Outcome out;
    for (const std::string& name : view.SilentPlayers(now - options_.silence.count(), kSweepBatch))
        RemovePlayer(view, name, Leaving::Silent, out);
    for (std::uint64_t id : view.BotGames())
        if (GameRecord* game = view.FindGame(id)) MaybeStartBot(*game, now, out);
    return out;
}

}  // namespace mowra::server

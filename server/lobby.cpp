#include "server/lobby.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <boost/asio/post.hpp>

#include "mowra_config.h"

namespace mowra::server {

namespace {
constexpr std::string_view kVersion = MOWRA_VERSION_DIGITS;
constexpr int kBotSeat = 1;  // the human waited longer, so the computer moves second
constexpr Millis kHousekeepingPeriod{500};
}  // namespace

struct Lobby::Hold {
    Hold(boost::asio::io_context& io, std::uint64_t holdId, Respond answer)
        : id(holdId), respond(std::move(answer)), timer(io) {}
    std::uint64_t id;
    Respond respond;
    boost::asio::steady_timer timer;
};

struct Lobby::Player {
    std::string name;
    std::string address;
    Clock::time_point lastSeen;
    Clock::time_point waitingSince;
    std::uint64_t gameId = 0;  // 0 while waiting for a partner
    int seat = 0;              // 0: moves first (pits 0-5); 1: pits 7-12
    // What the player has been told: moves of its game and the last word,
    // counted only for answers that reached an open connection.
    std::size_t seen = 0;
    Word lastWord = Word::REJ;
    Clock::time_point lastAnswerAt{};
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
    std::unique_ptr<Hold> hold;
};

struct Lobby::Game {
    std::uint64_t id = 0;
    Match match;
    std::array<std::string, 2> names;
    std::array<bool, 2> present{true, true};
    bool bot = false;        // seat 1 is the computer
    bool botThinking = false;
    bool abandoned = false;  // a player left before the end
};

Lobby::Lobby(boost::asio::io_context& io, LobbyOptions options, BotChooser bot, EventLog log)
    : io_(io), options_(options), bot_(std::move(bot)), log_(std::move(log)), housekeeping_(io) {
    if (bot_)
        botWorker_ = std::make_unique<boost::asio::thread_pool>(1);
    else
        options_.botAfter = Millis{0};
    ScheduleHousekeeping();
}

Lobby::~Lobby() {
    if (botWorker_) {
        botWorker_->stop();  // searches not yet started are dropped
        botWorker_->join();
    }
}

void Lobby::Log(const std::string& line) const {
    if (log_) log_(line);
}

void Lobby::LogLimited(const std::string& line) {
    constexpr int kLinesPerSecond = 10;
    const Clock::time_point now = Clock::now();
    if (now - limitedWindow_ >= std::chrono::seconds(1)) {
        if (limitedSuppressed_ > 0)
            Log(std::to_string(limitedSuppressed_) + " more client lines in the last second not shown");
        limitedWindow_ = now;
        limitedInWindow_ = 0;
        limitedSuppressed_ = 0;
    }
    if (limitedInWindow_++ < kLinesPerSecond)
        Log(line);
    else
        ++limitedSuppressed_;
}

LobbyStats Lobby::Stats() const {
    LobbyStats stats;
    stats.players = players_.size();
    stats.games = games_.size();
    stats.holds = holdCount_;
    for (const auto& [id, game] : games_)
        if (!game.match.Over() && !game.abandoned) ++stats.gamesRunning;
    return stats;
}

Lobby::Player* Lobby::Find(const std::string& name, const std::string& address) {
    auto it = players_.find(name);
    // A name belongs to the address that registered it.
    if (it == players_.end() || it->second.address != address) return nullptr;
    return &it->second;
}

Lobby::Game* Lobby::GameOf(const Player& player) {
    if (player.gameId == 0) return nullptr;
    auto it = games_.find(player.gameId);
    return it == games_.end() ? nullptr : &it->second;
}

Reply Lobby::MakeReply(Word word, const Game* game) const {
    Reply reply;
    reply.word = word;
    if (game) reply.game = game->match.Moves();
    reply.online = players_.size();
    return reply;
}

void Lobby::Send(Player& player, const Respond& respond, Reply reply) {
    const bool inGame = GameOf(player) != nullptr;
    const std::size_t moves = reply.game.size();
    const Word word = reply.word;
    if (!respond(reply)) return;
    if (inGame) player.seen = moves;
    player.lastWord = word;
    player.lastAnswerAt = Clock::now();
}

Lobby::HoldTicket Lobby::Handle(const Query& query, const std::string& address, Respond respond) {
    switch (query.kind) {
        case QueryKind::Malformed:
            respond(MakeReply(Word::REJ, nullptr));
            return {};
        case QueryKind::Version:
            respond(MakeReply(query.version == kVersion ? Word::ACK : Word::REJ, nullptr));
            return {};
        case QueryKind::Register:
            Register(query, address, respond);
            return {};
        default:
            break;
    }

    Player* player = Find(query.user, address);
    if (!player) {
        AnswerStranger(query, address, respond);
        return {};
    }
    player->lastSeen = Clock::now();
    if (query.kind != QueryKind::Move) player->lastRequestWasMove = false;
    // The client keeps one request at a time: a new one means it has given
    // up the held one, and whatever that would carry has not reached it.
    if (player->hold) ReleaseAbandonedHold(*player);

    switch (query.kind) {
        case QueryKind::Wait:
            return Wait(*player, std::move(respond));
        case QueryKind::Move:
            Move(*player, query.move, respond);
            return {};
        case QueryKind::Unregister:
            Unregister(*player, respond);
            return {};
        default:
            respond(MakeReply(Word::REJ, nullptr));
            return {};
    }
}

void Lobby::AnswerStranger(const Query& query, const std::string& address, const Respond& respond) {
    // In a game, the client treats REJ as "nothing new" and polls again at
    // once, for ever. After a restart, or once the player was dropped, the
    // only word that ends every state of its game is GOVER.
    if (query.kind == QueryKind::Wait || query.kind == QueryKind::Move) {
        LogLimited("unknown player " + query.user + " from " + address + " (server restarted, or dropped): " +
                   (query.kind == QueryKind::Wait ? "&wait" : "&move") + " answered GOVER");
        respond(MakeReply(Word::GOVER, nullptr));
        return;
    }
    respond(MakeReply(Word::REJ, nullptr));
}

void Lobby::Register(const Query& query, const std::string& address, const Respond& respond) {
    auto it = players_.find(query.user);
    if (it != players_.end()) {
        // A repeated registration (its reply was lost) is taken again; the
        // name is refused to anyone else.
        if (it->second.address != address) {
            LogLimited("refused registration of " + query.user + " from " + address + ": name in use");
            respond(MakeReply(Word::REJ, nullptr));
            return;
        }
        Player& player = it->second;
        player.lastSeen = Clock::now();
        // The client registers once per match, so this is a second device
        // with the same name behind the same address; both play as one.
        if (const Game* game = GameOf(player); game && !game->match.Over() && !game->abandoned)
            LogLimited("second registration of " + query.user + " from " + address + " while in game " +
                       std::to_string(game->id) + ": taken as the same player");
        respond(MakeReply(Word::ACK, nullptr));
        return;
    }
    if (players_.size() >= options_.maxPlayers) {
        LogLimited("refused registration of " + query.user + " from " + address + ": server full");
        respond(MakeReply(Word::REJ, nullptr));
        return;
    }
    Player& player = players_[query.user];
    player.name = query.user;
    player.address = address;
    player.lastSeen = player.waitingSince = Clock::now();
    Log("registered " + player.name + " from " + address + " (" + std::to_string(players_.size()) +
        " online)");
    respond(MakeReply(Word::ACK, nullptr));
}

bool Lobby::BotDue(const Player& player, Clock::time_point now) const {
    return options_.botAfter.count() > 0 && now - player.waitingSince >= options_.botAfter;
}

Lobby::HoldTicket Lobby::Wait(Player& player, Respond respond) {
    const Clock::time_point now = Clock::now();
    if (Game* game = GameOf(player)) {
        NotePoll(player, now);
        Reply reply;
        if (PlayReply(player, *game, false, reply)) {
            Send(player, respond, std::move(reply));
            return {};
        }
        return StartHold(player, std::move(respond), now + options_.hold);
    }

    if (BotDue(player, now)) {
        Game& game = StartGame(player, nullptr);
        Send(player, respond, MakeReply(Word::YMOVE, &game));
        return {};
    }
    if (!pairingHolder_.empty() && pairingHolder_ != player.name) {
        // The player already waiting moves first.
        Player& first = players_.at(pairingHolder_);
        Game& game = StartGame(first, &player);
        AnswerHold(first, MakeReply(Word::YMOVE, &game));
        Send(player, respond, MakeReply(Word::ACK, &game));
        return {};
    }
    Clock::time_point deadline = now + options_.hold;
    if (options_.botAfter.count() > 0) deadline = std::min(deadline, player.waitingSince + options_.botAfter);
    HoldTicket ticket = StartHold(player, std::move(respond), deadline);
    pairingHolder_ = player.name;
    return ticket;
}

void Lobby::NotePoll(Player& player, Clock::time_point now) {
    if (player.hasPairingAnswer) return;
    const bool prompt = player.lastWord == Word::ACK && now - player.lastAnswerAt <= options_.promptWindow;
    player.promptPolls = prompt ? player.promptPolls + 1 : 0;
    if (player.promptPolls < kPromptPollsToConfirm) return;
    player.hasPairingAnswer = true;
    Log("game " + std::to_string(player.gameId) + ": " + player.name + " has its pairing answer");
}

Word Lobby::WordFor(const Player& player, const Game& game) const {
    // A finished game stays finished even when a player leaves afterwards.
    if (game.match.Over()) return Word::GOVER;
    if (game.abandoned) return Word::POFF;
    // During its own turn the client treats anything but ACK, POFF and GOVER
    // as "nothing new"; ACK would wrongly hand the turn to the partner.
    return game.match.SeatToMove() == player.seat ? Word::YMOVE : Word::ACK;
}

bool Lobby::PlayReply(const Player& player, const Game& game, bool holdExpired, Reply& out) const {
    Word word = WordFor(player, game);
    bool now = word == Word::GOVER || word == Word::POFF;
    if (!player.hasPairingAnswer) {
        // A client still waiting for its pairing answer takes ACK (partner
        // first) and nothing else safely: ACK it is, at once when the real
        // word would be something else.
        now = now || word != Word::ACK;
        word = Word::ACK;
    }
    const bool news = player.seen < game.match.Moves().size() || word != player.lastWord;
    if (!news && !now && !holdExpired) return false;
    out = MakeReply(word, &game);
    return true;
}

Lobby::HoldTicket Lobby::StartHold(Player& player, Respond respond, Clock::time_point deadline) {
    const std::uint64_t id = nextHoldId_++;
    player.hold = std::make_unique<Hold>(io_, id, std::move(respond));
    ++holdCount_;
    player.hold->timer.expires_at(deadline);
    player.hold->timer.async_wait([this, name = player.name, id](const boost::system::error_code& ec) {
        if (ec) return;  // cancelled: answered or withdrawn already
        OnHoldExpired(name, id);
    });
    return HoldTicket{player.name, id};
}

std::unique_ptr<Lobby::Hold> Lobby::TakeHold(Player& player) {
    std::unique_ptr<Hold> hold = std::move(player.hold);
    if (!hold) return hold;
    --holdCount_;
    hold->timer.cancel();
    player.lastSeen = Clock::now();  // its client was there all along
    if (pairingHolder_ == player.name) pairingHolder_.clear();
    return hold;
}

void Lobby::AnswerHold(Player& player, Reply reply) {
    std::unique_ptr<Hold> hold = TakeHold(player);
    if (hold) Send(player, hold->respond, std::move(reply));
}

void Lobby::ReleaseAbandonedHold(Player& player) {
    std::unique_ptr<Hold> hold = TakeHold(player);
    if (!hold) return;
    // Answered so that its connection ends, but not counted as told.
    Reply reply = MakeReply(Word::WPAIR, nullptr);
    if (const Game* game = GameOf(player)) PlayReply(player, *game, true, reply);
    hold->respond(reply);
}

void Lobby::Withdraw(const HoldTicket& ticket) {
    auto it = players_.find(ticket.user);
    if (it == players_.end() || !it->second.hold || it->second.hold->id != ticket.id) return;
    TakeHold(it->second);
}

void Lobby::OnHoldExpired(const std::string& name, std::uint64_t id) {
    auto it = players_.find(name);
    if (it == players_.end() || !it->second.hold || it->second.hold->id != id) return;
    Player& player = it->second;
    if (Game* game = GameOf(player)) {
        Reply reply;
        PlayReply(player, *game, true, reply);
        AnswerHold(player, std::move(reply));
        return;
    }
    if (BotDue(player, Clock::now())) {
        std::unique_ptr<Hold> hold = TakeHold(player);
        Game& game = StartGame(player, nullptr);
        Send(player, hold->respond, MakeReply(Word::YMOVE, &game));
        return;
    }
    AnswerHold(player, MakeReply(Word::WPAIR, nullptr));
}

void Lobby::WakeSeat(Game& game, int seat) {
    if (!game.present[seat] || (game.bot && seat == kBotSeat)) return;
    auto it = players_.find(game.names[seat]);
    if (it == players_.end() || !it->second.hold) return;
    Reply reply;
    if (PlayReply(it->second, game, false, reply)) AnswerHold(it->second, std::move(reply));
}

Lobby::Game& Lobby::StartGame(Player& first, Player* second) {
    const std::uint64_t id = nextGameId_++;
    Game& game = games_[id];
    game.id = id;
    game.names[0] = first.name;
    game.names[1] = second ? second->name : "computer";
    game.bot = second == nullptr;
    first.gameId = id;
    first.seat = 0;
    first.seen = 0;
    first.hasPairingAnswer = true;  // YMOVE is what it must hear anyway
    if (second) {
        second->gameId = id;
        second->seat = 1;
        second->seen = 0;
        second->hasPairingAnswer = false;
        second->promptPolls = 0;
    }
    Log("game " + std::to_string(id) + " started: " + game.names[0] + " moves first against " +
        game.names[1]);
    return game;
}

void Lobby::Move(Player& player, int pit, const Respond& respond) {
    Game* game = GameOf(player);
    if (!game) {
        respond(MakeReply(Word::REJ, nullptr));
        return;
    }
    Match& match = game->match;
    // The same move again with no other request between: its answer was
    // lost and the client repeats it at its next tick. Legal again or not
    // (the partner, or the move's own lap, may have refilled the pit), it
    // must not be played twice.
    if (player.lastRequestWasMove && player.lastMovePit == pit) {
        Resend(player, *game, respond);
        return;
    }
    player.lastRequestWasMove = false;
    if (game->abandoned) {
        respond(MakeReply(Word::REJ, game));  // the next "&wait" reports POFF
        return;
    }

    const MoveOutcome outcome = match.Play(player.seat, pit);
    if (!IsAccepted(outcome)) {
        static constexpr const char* kWhy[] = {"", "", "", "not their turn", "not their pit", "empty pit",
                                               "game over"};
        LogLimited("game " + std::to_string(game->id) + ": refused move " + std::to_string(pit) + " by " +
            player.name + " (" + kWhy[static_cast<int>(outcome)] + ")");
        respond(MakeReply(Word::REJ, game));
        return;
    }
    // After YMOVE the client sends its next move with no poll between. Had
    // the move's lap refilled its own pit, choosing that pit again would read
    // exactly like a resend. ACK instead moves the client to its partner's
    // turn; its next poll (at its tick) brings YMOVE, and that poll marks
    // whatever follows as new.
    const bool refilledItself = outcome == MoveOutcome::ExtraTurn && match.Check(player.seat, pit) == MoveOutcome::TurnPasses;
    const Word word = outcome == MoveOutcome::GameOver                       ? Word::GOVER
                      : outcome == MoveOutcome::ExtraTurn && !refilledItself ? Word::YMOVE
                                                                              : Word::ACK;
    // Its client numbers its pits 7-12 only once it knows it moves second.
    player.hasPairingAnswer = true;
    player.lastRequestWasMove = true;
    player.lastMovePit = pit;
    player.lastMoveIndex = match.Moves().size() - 1;
    player.lastMoveWord = word;
    Log("game " + std::to_string(game->id) + ": " + player.name + " plays " + std::to_string(pit) +
        (outcome != MoveOutcome::ExtraTurn ? ""
         : refilledItself                  ? " and moves again after a poll (its lap refilled the pit)"
                                           : " and moves again"));
    if (outcome == MoveOutcome::GameOver) {
        const auto& board = match.Board();
        Log("game " + std::to_string(game->id) + " over: " + game->names[0] + " " +
            std::to_string(board[kStoreA]) + ", " + game->names[1] + " " + std::to_string(board[kStoreB]));
    }
    Send(player, respond, MakeReply(word, game));

    const int partner = 1 - player.seat;
    WakeSeat(*game, partner);
    if (game->bot && !match.Over() && match.SeatToMove() == kBotSeat) StartBotTurn(*game);
}

void Lobby::Resend(Player& player, Game& game, const Respond& respond) {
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
        word = Word::POFF;
    }
    LogLimited("game " + std::to_string(game.id) + ": " + player.name + " sent move " +
               std::to_string(player.lastMovePit) + " again (its answer was lost): answered " +
               std::string(WordText(word)) + ", nothing played");
    Send(player, respond, MakeReply(word, &game));
}

void Lobby::StartBotTurn(Game& game) {
    if (game.botThinking) return;
    game.botThinking = true;
    const auto board = game.match.Board();
    const std::size_t movesBefore = game.match.Moves().size();
    boost::asio::post(*botWorker_, [this, board, movesBefore, id = game.id, alive = std::weak_ptr<bool>(alive_)] {
        std::vector<int> chain = bot_(board);
        boost::asio::post(io_, [this, id, movesBefore, alive, chain = std::move(chain)] {
            if (alive.lock()) FinishBotTurn(id, movesBefore, chain);
        });
    });
}

void Lobby::FinishBotTurn(std::uint64_t gameId, std::size_t movesBefore, const std::vector<int>& chain) {
    auto it = games_.find(gameId);
    if (it == games_.end()) return;
    Game& game = it->second;
    game.botThinking = false;
    Match& match = game.match;
    if (match.Over() || game.abandoned || match.SeatToMove() != kBotSeat || match.Moves().size() != movesBefore)
        return;

    bool played = false;
    for (int pit : chain) {
        if (match.Over() || match.SeatToMove() != kBotSeat) break;
        if (!IsAccepted(match.Play(kBotSeat, pit))) break;
        played = true;
    }
    if (!played) {
        // The chooser gave nothing playable: keep the game going with the
        // first legal pit rather than stalling the human.
        Log("game " + std::to_string(gameId) + ": computer chose no legal move; playing the first one");
        for (int pit = 7; pit <= 12 && !played; ++pit) played = IsAccepted(match.Play(kBotSeat, pit));
    }
    Log("game " + std::to_string(gameId) + ": computer has moved (" + std::to_string(match.Moves().size()) +
        " moves so far)");
    if (match.Over()) {
        const auto& board = match.Board();
        Log("game " + std::to_string(gameId) + " over: " + game.names[0] + " " + std::to_string(board[kStoreA]) +
            ", computer " + std::to_string(board[kStoreB]));
    }
    WakeSeat(game, 0);
    // A chain cut short leaves the computer to move: think again.
    if (played && !match.Over() && match.SeatToMove() == kBotSeat) StartBotTurn(game);
}

void Lobby::Unregister(Player& player, const Respond& respond) {
    const std::string name = player.name;
    respond(MakeReply(Word::ACK, GameOf(player)));
    RemovePlayer(name, Leaving::Unregistered);
}

void Lobby::RemovePlayer(const std::string& name, Leaving how) {
    const char* why = how == Leaving::Silent ? "silent" : "left";
    auto it = players_.find(name);
    if (it == players_.end()) return;
    Player& player = it->second;
    if (std::unique_ptr<Hold> hold = TakeHold(player)) hold->respond(MakeReply(Word::REJ, GameOf(player)));

    if (Game* game = GameOf(player)) {
        game->present[player.seat] = false;
        if (!game->match.Over() && !game->abandoned) {
            game->abandoned = true;
            Log("game " + std::to_string(game->id) + " abandoned: " + name + " " + why);
            WakeSeat(*game, 1 - player.seat);
        }
        const bool humanLeft = game->present[0] || (!game->bot && game->present[1]);
        if (!humanLeft) games_.erase(game->id);
    }
    players_.erase(it);
    Log(std::string(why) + ": " + name + " (" + std::to_string(players_.size()) + " online)");
}

void Lobby::ScheduleHousekeeping() {
    housekeeping_.expires_after(kHousekeepingPeriod);
    housekeeping_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;
        Housekeeping();
        ScheduleHousekeeping();
    });
}

void Lobby::Housekeeping() {
    const Clock::time_point now = Clock::now();
    std::vector<std::string> silent;
    for (const auto& [name, player] : players_)
        if (!player.hold && now - player.lastSeen > options_.silence) silent.push_back(name);
    for (const std::string& name : silent) RemovePlayer(name, Leaving::Silent);

    if (limitedSuppressed_ > 0 && now - limitedWindow_ >= std::chrono::seconds(1)) {
        Log(std::to_string(limitedSuppressed_) + " more client lines in the last second not shown");
        limitedSuppressed_ = 0;
    }
}

}  // namespace mowra::server

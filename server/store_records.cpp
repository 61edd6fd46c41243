#include "server/store_records.h"

#include <chrono>
#include <sstream>

#include "server/query.h"

namespace mowra::server {

namespace {
constexpr int kFormat = 1;
constexpr int kMaxMoves = 1000;  // far above any game's length

bool ReadWord(std::istringstream& in, Word& word) {
    int value = -1;
    if (!(in >> value) || value < 0 || value > static_cast<int>(Word::GOVER)) return false;
    word = static_cast<Word>(value);
    return true;
}

bool ReadName(std::istringstream& in, std::string& name) {
    return static_cast<bool>(in >> name) && IsValidUserName(name);
}
}  // namespace

WallMillis WallNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t WallMicros() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

std::string EncodePlayer(const PlayerRecord& p) {
    std::ostringstream out;
    out << kFormat << ' ' << p.name << ' ' << p.address << ' ' << p.waitingSince << ' ' << p.gameId << ' ' << p.seat
        << ' ' << p.told.seen << ' ' << static_cast<int>(p.told.lastWord) << ' ' << p.told.lastAnswerAt << ' '
        << p.lastRequestWasMove << ' ' << p.lastMovePit << ' ' << p.lastMoveIndex << ' '
        << static_cast<int>(p.lastMoveWord) << ' ' << p.hasPairingAnswer << ' ' << p.promptPolls << ' ' << p.lastOrder
        << ' ' << p.lastOrderAt << ' ' << p.pollHeldUntil;
    return out.str();
}

std::optional<PlayerRecord> DecodePlayer(std::string_view text) {
    std::istringstream in{std::string(text)};
    PlayerRecord p;
    int format = 0;
    if (!(in >> format) || format != kFormat) return std::nullopt;
    if (!ReadName(in, p.name) || !(in >> p.address >> p.waitingSince >> p.gameId >> p.seat >> p.told.seen))
        return std::nullopt;
    if (!ReadWord(in, p.told.lastWord) || !(in >> p.told.lastAnswerAt >> p.lastRequestWasMove >> p.lastMovePit))
        return std::nullopt;
    if (!(in >> p.lastMoveIndex) || !ReadWord(in, p.lastMoveWord)) return std::nullopt;
    if (!(in >> p.hasPairingAnswer >> p.promptPolls)) return std::nullopt;
    if (p.seat != 0 && p.seat != 1) return std::nullopt;
    // Records written before requests had an order end here.
    in >> std::ws;
    if (!in.eof() && !(in >> p.lastOrder >> p.lastOrderAt)) return std::nullopt;
    in >> std::ws;
    // Older records said 0 or 1 here: either reads as a hold long over.
    if (!in.eof() && !(in >> p.pollHeldUntil)) return std::nullopt;
    in >> std::ws;
    if (!in.eof()) return std::nullopt;
    return p;
}

std::string EncodeGame(const GameRecord& g) {
    std::ostringstream out;
    out << kFormat << ' ' << g.id << ' ' << g.names[0] << ' ' << g.names[1] << ' ' << g.present[0] << ' '
        << g.present[1] << ' ' << g.bot << ' ' << g.abandoned << ' ' << (g.botLeaseOwner.empty() ? "-" : g.botLeaseOwner)
        << ' ' << g.botLeaseUntil << ' ' << g.match.Moves().size();
    for (int pit : g.match.Moves()) out << ' ' << pit;
    for (int seeds : g.match.Board()) out << ' ' << seeds;
    out << ' ' << g.turnSince << ' ' << g.forfeitedBy;
    return out.str();
}

std::optional<GameRecord> DecodeGame(std::string_view text) {
    std::istringstream in{std::string(text)};
    GameRecord g;
    int format = 0;
    if (!(in >> format) || format != kFormat) return std::nullopt;
    if (!(in >> g.id) || !ReadName(in, g.names[0]) || !ReadName(in, g.names[1])) return std::nullopt;
    if (!(in >> g.present[0] >> g.present[1] >> g.bot >> g.abandoned >> g.botLeaseOwner >> g.botLeaseUntil))
        return std::nullopt;
    if (g.botLeaseOwner == "-") g.botLeaseOwner.clear();
    int count = -1;
    if (!(in >> count) || count < 0 || count > kMaxMoves) return std::nullopt;
    std::vector<int> moves(static_cast<std::size_t>(count));
    for (int& pit : moves)
        if (!(in >> pit)) return std::nullopt;
    std::optional<Match> match = Match::Replay(moves);
    if (!match) return std::nullopt;
    for (int seeds : match->Board()) {
        int stored = -1;
        if (!(in >> stored) || stored != seeds) return std::nullopt;
    }
    // Records written before turns were timed end here.
    in >> std::ws;
    if (!in.eof() && !(in >> g.turnSince >> g.forfeitedBy)) return std::nullopt;
    if (g.forfeitedBy < -1 || g.forfeitedBy > 1) return std::nullopt;
    in >> std::ws;
    if (!in.eof()) return std::nullopt;
    g.match = *std::move(match);
    return g;
}

}  // namespace mowra::server

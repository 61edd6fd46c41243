/*
 * Writes player and game records as one line of blank-separated fields and reads them back. Line
 * builds the text and Fields takes it apart, so each Encode function and its Decode function must
 * name the same fields in the same order. Decoding is strict: a wrong format number, a malformed
 * field or leftover text gives nullopt, while a line that stops before the later-added fields is
 * still taken. A game is not trusted from its stored board alone, but replayed from its moves.
 */
#include "server/store_records.h"

#include <charconv>
#include <chrono>
#include <type_traits>

#include "server/query.h"

namespace mowra::server {

namespace {
constexpr int kFormat = 1;
constexpr int kMaxMoves = 1000;  // far above any game's length

// A record's line: fields separated by one space. Numbers as decimal digits
// and flags as 0 or 1, as the stream operators wrote them before.
class Line {
public:
    template <class Number>
    Line& operator<<(Number value) {
        if constexpr (std::is_same_v<Number, bool>) {
            return Text(value ? "1" : "0");
        } else {
            // The longest 64-bit integer takes 20 characters with its sign, so to_chars has room
            // and its error code need not be checked.
            char digits[24];
            return Text(std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
        }
    }
    Line& Text(std::string_view text) {
        // The blank goes before every field but the first. An empty text later on would leave only
        // a second blank, which Fields skips, so all fields after it would be read one place too
        // early.
        if (!out_.empty()) out_.push_back(' ');
        out_.append(text);
        return *this;
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

// Its fields read back as `>>` read them: tokens between blanks; a number
// whole or not at all; a flag 0 or 1.
class Fields {
public:
    explicit Fields(std::string_view text) : text_(text) {}

    // The token is a view into the text given to the constructor, which must outlive it. An empty
    // token means the end was reached.
    bool Token(std::string_view& token) {
        SkipBlanks();
        const std::size_t start = at_;
        while (at_ < text_.size() && !IsBlank(text_[at_])) ++at_;
        token = text_.substr(start, at_ - start);
        return !token.empty();
    }
    bool Read(std::string& out) {
        std::string_view token;
        if (!Token(token)) return false;
        out = std::string(token);
        return true;
    }
    bool Read(bool& out) {
        int value = -1;
        if (!Read(value) || (value != 0 && value != 1)) return false;
        out = value == 1;
        return true;
    }
    template <class Number>
    bool Read(Number& out) {
        std::string_view token;
        if (!Token(token)) return false;
        // Both tests matter: "12x" converts to 12 but stops short of the token's end, and a number
        // too large for its type sets ec.
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
        return ec == std::errc() && end == token.data() + token.size();
    }
    template <class First, class... Rest>
    bool Read(First& first, Rest&... rest) {
        // Reads from left to right and stops at the first failure, with the earlier fields already
        // filled. The decoders therefore work on a local record and drop it on failure.
        return Read(first) && Read(rest...);
    }
    bool AtEnd() {
        SkipBlanks();
        return at_ == text_.size();
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool ReadWord(Fields& in, Word& word) {
    int value = -1;
    // The range is checked before the cast, so GOVER has to stay the largest Word; a value added
    // above it would be refused here.
    if (!in.Read(value) || value < 0 || value > static_cast<int>(Word::GOVER)) return false;
    word = static_cast<Word>(value);
    return true;
}

bool ReadName(Fields& in, std::string& name) { return in.Read(name) && IsValidUserName(name); }
}  // namespace

// Wall time, unlike the steady Clock, means the same in every process that reads a shared record,
// but it can jump when the system clock is set.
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
    Line out;
    out << kFormat;
    out.Text(p.name).Text(p.address);
    out << p.waitingSince << p.gameId << p.seat << p.told.seen << static_cast<int>(p.told.lastWord)
        << p.told.lastAnswerAt << p.lastRequestWasMove << p.lastMovePit << p.lastMoveIndex
        << static_cast<int>(p.lastMoveWord) << p.hasPairingAnswer << p.promptPolls << p.lastOrder << p.lastOrderAt
        << p.pollHeldUntil;
    return out.Take();
}

std::optional<PlayerRecord> DecodePlayer(std::string_view text) {
    Fields in(text);
    PlayerRecord p;
    int format = 0;
    if (!in.Read(format) || format != kFormat) return std::nullopt;
    if (!ReadName(in, p.name) || !in.Read(p.address, p.waitingSince, p.gameId, p.seat, p.told.seen))
        return std::nullopt;
    if (!ReadWord(in, p.told.lastWord) || !in.Read(p.told.lastAnswerAt, p.lastRequestWasMove, p.lastMovePit))
        return std::nullopt;
    if (!in.Read(p.lastMoveIndex) || !ReadWord(in, p.lastMoveWord)) return std::nullopt;
    if (!in.Read(p.hasPairingAnswer, p.promptPolls)) return std::nullopt;
    if (p.seat != 0 && p.seat != 1) return std::nullopt;
    // Records written before requests had an order end here.
    if (!in.AtEnd() && !in.Read(p.lastOrder, p.lastOrderAt)) return std::nullopt;
    // Older records said 0 or 1 here: either reads as a hold long over.
    if (!in.AtEnd() && !in.Read(p.pollHeldUntil)) return std::nullopt;
    // A new field has to go at the end, with its own AtEnd test before this one, or records
    // already stored would no longer decode.
    if (!in.AtEnd()) return std::nullopt;
    return p;
}

std::string EncodeGame(const GameRecord& g) {
    Line out;
    out << kFormat << g.id;
    out.Text(g.names[0]).Text(g.names[1]);
    out << g.present[0] << g.present[1] << g.bot << g.abandoned;
    // The "-" holds the place of an empty owner, which would otherwise vanish from the line;
    // DecodeGame turns it back.
    out.Text(g.botLeaseOwner.empty() ? "-" : g.botLeaseOwner);
    // The move count comes first because the reader needs it to tell where the moves end and the
    // board begins.
    out << g.botLeaseUntil << g.match.Moves().size();
    for (int pit : g.match.Moves()) out << pit;
    for (int seeds : g.match.Board()) out << seeds;
    out << g.turnSince << g.forfeitedBy;
    return out.Take();
}

std::optional<GameRecord> DecodeGame(std::string_view text) {
    Fields in(text);
    GameRecord g;
    int format = 0;
    if (!in.Read(format) || format != kFormat) return std::nullopt;
    if (!in.Read(g.id) || !ReadName(in, g.names[0]) || !ReadName(in, g.names[1])) return std::nullopt;
    if (!in.Read(g.present[0], g.present[1], g.bot, g.abandoned, g.botLeaseOwner, g.botLeaseUntil)) return std::nullopt;
    if (g.botLeaseOwner == "-") g.botLeaseOwner.clear();
    int count = -1;
    // The count is bounded before it sizes the vector, so a damaged record cannot ask for a huge
    // allocation.
    if (!in.Read(count) || count < 0 || count > kMaxMoves) return std::nullopt;
    std::vector<int> moves(static_cast<std::size_t>(count));
    for (int& pit : moves)
        if (!in.Read(pit)) return std::nullopt;
    std::optional<Match> match = Match::Replay(moves);
    if (!match) return std::nullopt;
    for (int seeds : match->Board()) {
        int stored = -1;
        if (!in.Read(stored) || stored != seeds) return std::nullopt;
    }
    // Records written before turns were timed end here.
    if (!in.AtEnd() && !in.Read(g.turnSince, g.forfeitedBy)) return std::nullopt;
    // Checked outside the optional read, so a record without these fields must pass too, on the
    // default that GameRecord gives forfeitedBy.
    if (g.forfeitedBy < -1 || g.forfeitedBy > 1) return std::nullopt;
    if (!in.AtEnd()) return std::nullopt;
    g.match = *std::move(match);
    return g;
}

}  // namespace mowra::server

// Moves the lobby's rules refuse: each is answered REJ, changes nothing, and
// its log line names the reason.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "server/lobby_rules.h"
#include "server/memory_store.h"
#include "tests/server/rules_send.h"

namespace mowra::server {
namespace {

constexpr WallMillis kStart = 1'000'000;

class RefusedMoves : public ::testing::Test {
protected:
    RefusedMoves() : rules_(LobbyOptions{}, store_.ProcessId()) {}

    Outcome Send(const std::string& query) { return SendThroughRules(store_, rules_, query, kStart + ++ticks_); }
    static Word WordOf(const Outcome& out) {
        const auto* answer = std::get_if<Outcome::Answer>(&out.next);
        return answer ? answer->reply.word : Word::REJ;
    }
    // The reason in the line of a refused move, empty when there is none.
    static std::string RefusalOf(const Outcome& out) {
        for (const Outcome::Line& line : out.logs) {
            if (line.text.find("refused move") == std::string::npos) continue;
            const std::size_t open = line.text.rfind('(');
            const std::size_t close = line.text.rfind(')');
            if (open != std::string::npos && close > open) return line.text.substr(open + 1, close - open - 1);
        }
        return {};
    }
    // A move with a poll before it, so that it never reads as a resend.
    Outcome Move(const std::string& user, int pit) {
        Send("user=" + user + "&wait");
        return Send("user=" + user + "&move=" + std::to_string(pit));
    }

    // A moves first (pits 0-5), B second (pits 7-12).
    void Pair() {
        Send("user=A&reg");
        Send("user=B&reg");
        ASSERT_TRUE(std::holds_alternative<Outcome::Hold>(Send("user=A&wait").next));
        ASSERT_EQ(WordOf(Send("user=B&wait")), Word::ACK);
    }

    MemoryStore store_;
    LobbyRules rules_;
    WallMillis ticks_ = 0;
};

TEST_F(RefusedMoves, EachIsRefusedWithItsReason) {
    Pair();
    // A's pit 0 sows its six seeds up to its store: A moves again, pit 0 empty.
    ASSERT_EQ(WordOf(Move("A", 0)), Word::YMOVE);
    struct Case {
        const char* user;
        int pit;
        const char* reason;
    };
    const Case cases[] = {
        {"B", 7, "not their turn"}, {"A", 8, "not their pit"},  {"A", 6, "not their pit"}, {"A", 13, "not their pit"},
        {"A", -1, "not their pit"}, {"A", 99, "not their pit"}, {"A", 0, "empty pit"},
    };
    for (const Case& c : cases) {
        const Outcome out = Move(c.user, c.pit);
        EXPECT_EQ(WordOf(out), Word::REJ) << c.user << " " << c.pit;
        EXPECT_EQ(RefusalOf(out), c.reason) << c.user << " " << c.pit;
    }
    EXPECT_EQ(WordOf(Move("A", 1)), Word::ACK) << "A still to move, its game unchanged";
}

TEST_F(RefusedMoves, AMoveAfterTheEndIsRefusedAsGameOver) {
    Pair();
    // Each seat plays its first non-empty pit until the game ends.
    Match match;
    while (!match.Over()) {
        const int seat = match.SeatToMove();
        int pit = seat == 0 ? 0 : 7;
        while (match.Board()[pit] == 0) ++pit;
        ASSERT_NE(WordOf(Move(seat == 0 ? "A" : "B", pit)), Word::REJ) << "move " << match.Moves().size();
        match.Play(seat, pit);
    }
    const Outcome out = Move("A", 1);
    EXPECT_EQ(WordOf(out), Word::REJ);
    EXPECT_EQ(RefusalOf(out), "game over");
}

}  // namespace
}  // namespace mowra::server

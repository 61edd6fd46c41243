// The turn limit in the lobby's rules, on a clock of the test's: when it runs
// out, who loses, what each player is told, and which turns it never times.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "server/lobby_rules.h"
#include "server/memory_store.h"
#include "tests/server/rules_send.h"

namespace mowra::server {
namespace {

constexpr WallMillis kStart = 1'000'000;
constexpr WallMillis kLimit = 60'000;

class TurnLimit : public ::testing::Test {
protected:
    LobbyOptions Options(WallMillis limit, Millis botAfter = Millis(0)) {
        LobbyOptions options;
        options.turnLimit = Millis(limit);
        options.botAfter = botAfter;
        return options;
    }

    Outcome Send(const LobbyRules& rules, const std::string& query, WallMillis now) {
        return SendThroughRules(store_, rules, query, now);
    }
    static Word WordOf(const Outcome& out) {
        const auto* answer = std::get_if<Outcome::Answer>(&out.next);
        return answer ? answer->reply.word : Word::REJ;
    }
    static bool IsHeld(const Outcome& out) { return std::holds_alternative<Outcome::Hold>(out.next); }

    // A moves first, B second; both know it (B has polled twice at once).
    // The game starts at kStart.
    void Pair(const LobbyRules& rules) {
        Send(rules, "user=A&reg", kStart - 30);
        Send(rules, "user=B&reg", kStart - 20);
        ASSERT_TRUE(IsHeld(Send(rules, "user=A&wait", kStart - 10)));
        ASSERT_EQ(WordOf(Send(rules, "user=B&wait", kStart)), Word::ACK);
        ASSERT_EQ(WordOf(Send(rules, "user=A&wait", kStart + 1)), Word::YMOVE);
        Send(rules, "user=B&wait", kStart + 2);
        Send(rules, "user=B&wait", kStart + 3);
    }

    MemoryStore store_;
};

TEST_F(TurnLimit, TheMoverLosesWhenItRunsOutAndNotBefore) {
    const LobbyRules rules(Options(kLimit), store_.ProcessId());
    Pair(rules);
    // Just before: A's poll is held, and its hold ends with the turn.
    const Outcome held = Send(rules, "user=A&wait", kStart + kLimit - 1);
    const auto* hold = std::get_if<Outcome::Hold>(&held.next);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->until, kStart + kLimit);
    EXPECT_FALSE(hold->expiryReply) << "the store decides at the hold's end: the game may be lost by then";
    // At the limit, the partner's poll ends the game: POFF for it, GOVER for
    // the one who did not move, and its move is refused.
    EXPECT_EQ(WordOf(Send(rules, "user=B&wait", kStart + kLimit)), Word::POFF);
    EXPECT_EQ(WordOf(Send(rules, "user=A&wait", kStart + kLimit + 1)), Word::GOVER);
    EXPECT_EQ(WordOf(Send(rules, "user=A&move=1", kStart + kLimit + 2)), Word::REJ);
    EXPECT_EQ(WordOf(Send(rules, "user=B&wait", kStart + kLimit + 3)), Word::POFF);
}

TEST_F(TurnLimit, EveryMovePlayedStartsTheTurnAgain) {
    const LobbyRules rules(Options(kLimit), store_.ProcessId());
    Pair(rules);
    const WallMillis moved = kStart + kLimit - 5;
    ASSERT_EQ(WordOf(Send(rules, "user=A&move=1", moved)), Word::ACK);  // the turn passes to B
    EXPECT_TRUE(IsHeld(Send(rules, "user=A&wait", moved + kLimit - 1))) << "nothing new yet";
    // B's turn ran out a limit after A's move: B loses.
    const Outcome end = Send(rules, "user=A&wait", moved + kLimit);
    EXPECT_EQ(WordOf(end), Word::POFF);
    EXPECT_EQ(WordOf(Send(rules, "user=B&wait", moved + kLimit + 1)), Word::GOVER);
    bool logged = false;
    for (const auto& line : end.logs) logged = logged || line.text.find("B did not move for 60 s") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(TurnLimit, ZeroTimesNoTurnAndTheComputersTurnIsNeverTimed) {
    {
        const LobbyRules rules(Options(0), store_.ProcessId());
        Pair(rules);
        EXPECT_TRUE(IsHeld(Send(rules, "user=A&wait", kStart + 100 * kLimit)));
        EXPECT_TRUE(IsHeld(Send(rules, "user=B&wait", kStart + 100 * kLimit)));
    }
    // Against the computer: its turn (seat 1) waits for its search, however long.
    MemoryStore other;
    const LobbyRules rules(Options(kLimit, Millis(1)), other.ProcessId());
    auto send = [&](const std::string& query, WallMillis now) { return SendThroughRules(other, rules, query, now); };
    send("user=C&reg", kStart);
    ASSERT_EQ(WordOf(send("user=C&wait", kStart + 10)), Word::YMOVE) << "paired with the computer";
    ASSERT_EQ(WordOf(send("user=C&move=1", kStart + 20)), Word::ACK) << "the computer's turn";
    EXPECT_TRUE(IsHeld(send("user=C&wait", kStart + 20 + 10 * kLimit))) << "still waiting for the computer";
}

}  // namespace
}  // namespace mowra::server

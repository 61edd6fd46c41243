// The lobby driven directly, with answers that can find their connection
// already closed: orders of events a socket test cannot force.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "server/lobby.h"
#include "tests/server/test_store.h"

namespace mowra::server {
namespace {

// One request's connection: records the answers written to it, and says
// whether the client still had it open.
struct Connection {
    std::vector<Reply> answers;
    bool open = true;
    Lobby::Respond Responder() {
        return [this](const Reply& reply) {
            answers.push_back(reply);
            return open;
        };
    }
};

class LobbyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (mowra::server::testing::TestOnRedis())
            GTEST_SKIP() << "drives the lobby without running its io_context: the in-memory store only";
    }

    // The io_context never runs: no hold expires, nothing happens but what
    // the test does.
    boost::asio::io_context io;
    Lobby lobby{io, LobbyOptions{}};

    // order: where the request stands among its client's requests, as a
    // balancer in front numbers them (0: not known).
    Lobby::HoldTicket Send(const std::string& query, Connection& connection, std::uint64_t order = 0) {
        return lobby.Handle(ParseQuery(query), Sender{"192.0.2.1", order}, connection.Responder());
    }
};

TEST_F(LobbyTest, AnswerWrittenToAClosedPollIsNotCountedAsDelivered) {
    Connection regA, regB, pairA, pairB;
    Send("user=A&reg", regA);
    Send("user=B&reg", regB);
    EXPECT_TRUE(Send("user=A&wait", pairA));
    Send("user=B&wait", pairB);
    ASSERT_EQ(pairA.answers.size(), 1u);
    EXPECT_EQ(pairA.answers[0].word, Word::YMOVE);
    ASSERT_EQ(pairB.answers.size(), 1u);
    EXPECT_EQ(pairB.answers[0].word, Word::ACK);

    // B polls (held: A is to move); its client closes the poll, and A's move
    // is handled before the server has read that close.
    Connection closedPoll, moveA;
    EXPECT_TRUE(Send("user=B&wait", closedPoll));
    closedPoll.open = false;
    Send("user=A&move=2", moveA);
    ASSERT_EQ(moveA.answers.size(), 1u);
    EXPECT_EQ(moveA.answers[0].word, Word::ACK);
    ASSERT_EQ(closedPoll.answers.size(), 1u) << "the news went to the closed poll";

    // So B's next poll gets it at once rather than being held.
    Connection next;
    EXPECT_FALSE(Send("user=B&wait", next));
    ASSERT_EQ(next.answers.size(), 1u);
    EXPECT_EQ(next.answers[0].game, std::vector<int>{2});
}

// As above for a player whose pairing answer is known (the first mover):
// only the count taken back makes its next poll hear the news, which would
// otherwise be held as already told.
TEST_F(LobbyTest, NewsWrittenToAClosedPollIsToldAgainAtTheNextPoll) {
    Connection regA, regB, pairA, pairB;
    Send("user=A&reg", regA);
    Send("user=B&reg", regB);
    Send("user=A&wait", pairA);
    Send("user=B&wait", pairB);
    ASSERT_EQ(pairA.answers.size(), 1u);
    ASSERT_EQ(pairA.answers[0].word, Word::YMOVE);

    // Pit 2 ends in pit 8: B's turn. A's poll is held; its client closes it,
    // and B's move (pit 7, ending in pit 0: A's turn) is handled before the
    // server has read that close.
    Connection moveA, closedPoll, moveB;
    Send("user=A&move=2", moveA);
    ASSERT_EQ(moveA.answers.size(), 1u);
    ASSERT_EQ(moveA.answers[0].word, Word::ACK);
    EXPECT_TRUE(Send("user=A&wait", closedPoll));
    closedPoll.open = false;
    Send("user=B&move=7", moveB);
    ASSERT_EQ(moveB.answers.size(), 1u);
    ASSERT_EQ(moveB.answers[0].word, Word::ACK);
    ASSERT_EQ(closedPoll.answers.size(), 1u) << "the news went to the closed poll";

    Connection next;
    EXPECT_FALSE(Send("user=A&wait", next)) << "not held: the news has not reached A";
    ASSERT_EQ(next.answers.size(), 1u);
    EXPECT_EQ(next.answers[0].word, Word::YMOVE);
    EXPECT_EQ(next.answers[0].game, (std::vector<int>{2, 7}));
}

TEST_F(LobbyTest, NewRequestReleasesTheHeldPollWithoutCountingItsAnswer) {
    Connection regA, regB, pairA, pairB;
    Send("user=A&reg", regA);
    Send("user=B&reg", regB);
    Send("user=A&wait", pairA);
    Send("user=B&wait", pairB);

    // A's poll during its own turn is held; the client gives it up and
    // moves. The poll is answered (so its connection ends) before the move.
    Connection heldPoll, move;
    EXPECT_TRUE(Send("user=A&wait", heldPoll));
    Send("user=A&move=0", move);
    EXPECT_EQ(heldPoll.answers.size(), 1u);
    ASSERT_EQ(move.answers.size(), 1u);
    EXPECT_EQ(move.answers[0].word, Word::YMOVE);
    EXPECT_EQ(move.answers[0].game, std::vector<int>{0});
}

// Between processes a poll can be taken after the move its client sent next
// (it gave the poll up for the move). Taken, it would mark the move's resend
// as a new move: refused (its pit is empty now) or played twice.
TEST_F(LobbyTest, APollOvertakenByTheNextMoveChangesNothing) {
    Connection regA, regB, pairA, pairB;
    Send("user=A&reg", regA, 1);
    Send("user=B&reg", regB, 2);
    Send("user=A&wait", pairA, 3);
    Send("user=B&wait", pairB, 4);
    ASSERT_EQ(pairA.answers.size(), 1u);

    // Pit 0 ends in A's store: an extra turn. Its answer is lost.
    Connection move;
    Send("user=A&move=0", move, 11);
    ASSERT_EQ(move.answers.size(), 1u);
    EXPECT_EQ(move.answers[0].word, Word::YMOVE);

    Connection latePoll;
    EXPECT_FALSE(Send("user=A&wait", latePoll, 10));
    ASSERT_EQ(latePoll.answers.size(), 1u);
    EXPECT_EQ(latePoll.answers[0].word, Word::WPAIR) << "answered so that it ends, nothing done";

    Connection resend;
    Send("user=A&move=0", resend, 12);
    ASSERT_EQ(resend.answers.size(), 1u);
    EXPECT_EQ(resend.answers[0].word, Word::YMOVE) << "the resend is answered as the move was";
    EXPECT_EQ(resend.answers[0].game, std::vector<int>{0}) << "and nothing is played again";

    // Nor does a late request release the newer poll held for the same client.
    Connection newsB, heldB, lateB;
    Send("user=B&wait", newsB, 5);
    EXPECT_TRUE(Send("user=B&wait", heldB, 21));
    Send("user=B&wait", lateB, 20);
    EXPECT_TRUE(heldB.answers.empty());
    ASSERT_EQ(lateB.answers.size(), 1u);
    EXPECT_EQ(lateB.answers[0].word, Word::WPAIR);
}

}  // namespace
}  // namespace mowra::server

#include <gtest/gtest.h>

#include "server/match.h"

namespace mowra::server {
namespace {

TEST(Match, ChecksTurnRangeAndEmptyPitsWithTheGameRules) {
    Match match;
    struct Case {
        int seat;
        int pit;
        MoveOutcome expected;
    };
    // Nothing legal changes the board, so one fresh game serves every refusal.
    const Case refused[] = {
        {1, 7, MoveOutcome::NotYourTurn}, {0, 6, MoveOutcome::NotYourPit},  {0, 13, MoveOutcome::NotYourPit},
        {0, 7, MoveOutcome::NotYourPit},  {0, -1, MoveOutcome::NotYourPit}, {0, 99, MoveOutcome::NotYourPit},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(::testing::Message() << "seat " << c.seat << " pit " << c.pit);
        EXPECT_EQ(match.Play(c.seat, c.pit), c.expected);
    }
    EXPECT_TRUE(match.Moves().empty());
    EXPECT_EQ(match.Board()[0], 6);

    // Six seeds from pit 0 end in store 6: another move for the same seat.
    EXPECT_EQ(match.Play(0, 0), MoveOutcome::ExtraTurn);
    EXPECT_EQ(match.SeatToMove(), 0);
    EXPECT_EQ(match.Play(0, 0), MoveOutcome::EmptyPit);
    // Seven seeds from pit 1 end in pit 8: the turn passes.
    EXPECT_EQ(match.Play(0, 1), MoveOutcome::TurnPasses);
    EXPECT_EQ(match.SeatToMove(), 1);
    EXPECT_EQ(match.Play(0, 2), MoveOutcome::NotYourTurn);
    EXPECT_EQ(match.Play(1, 3), MoveOutcome::NotYourPit);
    EXPECT_EQ(match.Play(1, 12), MoveOutcome::TurnPasses);
    EXPECT_EQ(match.Moves(), (std::vector<int>{0, 1, 12}));
}

TEST(Match, EndsWhenASideIsEmptyAndRefusesMovesAfterwards) {
    // Play the first legal pit of whoever moves until the game ends; the
    // rules bound the length of a game.
    Match match;
    MoveOutcome last = MoveOutcome::TurnPasses;
    for (int guard = 0; guard < 1000 && !match.Over(); ++guard) {
        const int seat = match.SeatToMove();
        const int first = seat == 0 ? 0 : 7;
        for (int pit = first; pit < first + 6; ++pit) {
            if (match.Check(seat, pit) == MoveOutcome::TurnPasses) {
                last = match.Play(seat, pit);
                break;
            }
        }
    }
    ASSERT_TRUE(match.Over());
    EXPECT_EQ(last, MoveOutcome::GameOver);
    const auto& board = match.Board();
    EXPECT_EQ(board[kStoreA] + board[kStoreB], 72);
    for (int pit = 0; pit < 14; ++pit)
        if (pit != kStoreA && pit != kStoreB) {
            EXPECT_EQ(board[pit], 0) << "pit " << pit;
        }
    EXPECT_EQ(match.Play(match.SeatToMove(), 0), MoveOutcome::Finished);
}

}  // namespace
}  // namespace mowra::server

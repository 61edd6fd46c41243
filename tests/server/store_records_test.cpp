// A game's record as a shared store keeps it: the turn's timing survives the
// round trip, and records written before turns were timed still read.
#include <gtest/gtest.h>

#include "server/store_records.h"

namespace mowra::server {
namespace {

GameRecord PlayedGame() {
    GameRecord game;
    game.id = 7;
    game.names = {"ZELQ_1", "ZELQ_2"};
    EXPECT_TRUE(IsAccepted(game.match.Play(0, 1)));
    game.turnSince = 1'700'000'000'123;
    game.forfeitedBy = 1;
    game.abandoned = true;
    return game;
}

TEST(StoreRecords, AGameKeepsWhenItsTurnBeganAndWhoLostItByTheLimit) {
    const GameRecord game = PlayedGame();
    const std::optional<GameRecord> read = DecodeGame(EncodeGame(game));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->turnSince, game.turnSince);
    EXPECT_EQ(read->forfeitedBy, 1);
    EXPECT_TRUE(read->abandoned);
    EXPECT_EQ(read->match.Moves(), game.match.Moves());
}

TEST(StoreRecords, AnOlderGameRecordReadsWithNoTurnTimed) {
    std::string text = EncodeGame(PlayedGame());
    text.erase(text.rfind(' '));  // forfeitedBy
    text.erase(text.rfind(' '));  // turnSince
    const std::optional<GameRecord> read = DecodeGame(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->turnSince, 0);
    EXPECT_EQ(read->forfeitedBy, -1);
}

TEST(StoreRecords, AGameLostByNoSeatIsRefused) {
    std::string text = EncodeGame(PlayedGame());
    text.erase(text.rfind(' '));
    EXPECT_FALSE(DecodeGame(text + " 2"));
    EXPECT_FALSE(DecodeGame(text + " 1 5")) << "nothing may follow";
    EXPECT_FALSE(DecodeGame(text)) << "a timed turn needs its loser field";
}

}  // namespace
}  // namespace mowra::server

// One online game on the server, in the first mover's numbering: the first
// mover (seat 0) owns pits 0-5 and store 6, the second mover (seat 1) pits
// 7-12 and store 13 - exactly the numbers that travel on the wire.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "game/rules.h"

namespace mowra::server {

enum class MoveOutcome {
    TurnPasses,  // accepted; the other seat is to move
    ExtraTurn,   // accepted; the same seat moves again
    GameOver,    // accepted; one side is empty and the rest was swept
    NotYourTurn,
    NotYourPit,  // out of range, a store, or the other seat's pit
    EmptyPit,
    Finished,  // the game was already over
};

inline bool IsAccepted(MoveOutcome outcome) {
    return outcome == MoveOutcome::TurnPasses || outcome == MoveOutcome::ExtraTurn || outcome == MoveOutcome::GameOver;
}

class Match {
public:
    static constexpr int kSeedsPerPit = 6;  // an online game always starts with six

    Match();
    // The game after `moves`, each played by the seat to move; nothing when
    // one of them is not legal there.
    static std::optional<Match> Replay(const std::vector<int>& moves);

    // Checks the move with the game's rules without playing it.
    MoveOutcome Check(int seat, int pit) const;
    // Plays the move when it is legal; the board is unchanged otherwise.
    MoveOutcome Play(int seat, int pit);

    int SeatToMove() const { return seatToMove_; }
    bool Over() const { return over_; }
    const std::vector<int>& Moves() const { return moves_; }
    const std::array<int, kBoardPlaces>& Board() const { return board_; }

private:
    std::array<int, kBoardPlaces> board_{};
    std::vector<int> moves_;
    int seatToMove_ = 0;
    bool over_ = false;
};

}  // namespace mowra::server

/*
 * Applies moves to one board and tracks whose turn it is. Play lets Check refuse a move before
 * anything changes, then sows, records the pit and settles the turn.
 */
#include "server/match.h"

namespace mowra::server {

Match::Match() {
    MoveRecord record;
    NewBoard(record, kSeedsPerPit);
    for (int i = 0; i < kBoardPlaces; ++i) board_[i] = record.board[i];
}

std::optional<Match> Match::Replay(const std::vector<int>& moves) {
    Match match;
    // The seat is asked for anew before each move, so extra turns replay correctly.
    for (int pit : moves)
        if (!IsAccepted(match.Play(match.SeatToMove(), pit))) return std::nullopt;
    return match;
}

MoveOutcome Match::Check(int seat, int pit) const {
    if (over_) return MoveOutcome::Finished;
    if (seat != seatToMove_) return MoveOutcome::NotYourTurn;
    const bool own = seat == 0 ? IsPitOfA(pit) : IsPitOfB(pit);
    if (!own) return MoveOutcome::NotYourPit;
    if (board_[pit] <= 0) return MoveOutcome::EmptyPit;
    return MoveOutcome::TurnPasses;  // legal; the real outcome needs the sowing
}

MoveOutcome Match::Play(int seat, int pit) {
    const MoveOutcome check = Check(seat, pit);
    if (check != MoveOutcome::TurnPasses) return check;
    const bool extra = Sow(board_.data(), pit);
    moves_.push_back(pit);
    // Tested before the extra turn: a last move that earns one still ends the game.
    if (SweepIfGameOver(board_.data())) {
        over_ = true;
        return MoveOutcome::GameOver;
    }
    if (extra) return MoveOutcome::ExtraTurn;
    seatToMove_ = 1 - seatToMove_;
    return MoveOutcome::TurnPasses;
}

}  // namespace mowra::server

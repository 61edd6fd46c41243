// The rules of the game as pure operations on a board of 14 seed counts.
//
// Board places: pits 0-5 of side A (the local player), A's store 6, pits 7-12
// of side B (the computer or the online partner), B's store 13. Pit i faces
// pit 12 - i. Seeds travel in index order and skip the opponent's store.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(int) == 4, "boards and records are arrays of 32-bit ints");

namespace mowra {

inline constexpr int kBoardPlaces = 14;
inline constexpr int kPitsPerSide = 6;
inline constexpr int kStoreA = 6;
inline constexpr int kStoreB = 13;
inline constexpr int kMaxChainMoves = 50;

// Pit ranges of each side, as the move generator walks them: it starts one
// before the first pit and stops at the store.
inline constexpr int kStartA = -1;
inline constexpr int kStopA = kStoreA;
inline constexpr int kStartB = kStoreA;
inline constexpr int kStopB = kStoreB;

inline constexpr bool IsPitOfA(int place) { return place >= 0 && place < kStoreA; }
inline constexpr bool IsPitOfB(int place) { return place > kStoreA && place < kStoreB; }
inline constexpr bool IsPit(int place) { return IsPitOfA(place) || IsPitOfB(place); }
inline constexpr int FacingPit(int pit) { return 12 - pit; }

// A place of side A plus this is the same place of side B (pit 0 and pit 7,
// store 6 and store 13).
inline constexpr int kSideBOffset = kPitsPerSide + 1;

// The searches' board: padded to 16 ints, one 64-byte cache line; places 14
// and 15 stay 0.
inline constexpr int kPaddedBoardPlaces = 16;
struct alignas(64) PaddedBoard {
    int b[kPaddedBoardPlaces];
};

}  // namespace mowra

// One turn and the board after it; also the game on the screen and each level
// of the computer's search. The layout (65 ints, in this order) is relied on.
struct MoveRecord {
    int top;                           // index in chain of the last (or varied) move
    int chain[mowra::kMaxChainMoves];  // pits of one turn, in the order played
    int board[mowra::kBoardPlaces];    // seeds per place
};
static_assert(sizeof(MoveRecord) == 65 * sizeof(std::int32_t), "MoveRecord is 65 int32");
static_assert(offsetof(MoveRecord, chain) == 1 * sizeof(int));
static_assert(offsetof(MoveRecord, board) == 51 * sizeof(int));

// Plays `pit` (0-5 for side A, 7-12 for side B) on `board` in place and
// returns true when the mover earned another move (last seed in its store).
// A pit that is not a pit of either side (6, 13, out of range) changes nothing
// and returns false; so does an empty pit.
bool Sow(int board[14], int pit);

// If all pits of one side are empty, moves the other side's seeds into that
// side's store and returns true; otherwise changes nothing and returns false.
// Side A is examined first.
bool SweepIfGameOver(int board[14]);

// The starting position: every pit holds seedsPerPit, both stores 0, top 0,
// chain[0] = 13 so that side A moves first. The rest of the record is zeroed.
void NewBoard(MoveRecord& record, int seedsPerPit);

#include "game/rules.h"

#include <cstring>

using namespace mowra;

namespace {

// Places in one lap of the mover's sowing: its own six pits, its store and the
// opponent's six pits (the opponent's store is skipped).
constexpr int kLapPlaces = 13;

// The place of the mover's cycle that holds step `s` (0-12) after its pit 0.
// For side A the cycle is 0..12; for side B it is 7..13 then 0..5.
inline int CyclePlace(bool sideB, int step) {
    if (!sideB) return step;
    int place = step + 7;
    return place >= kBoardPlaces ? place - kBoardPlaces : place;
}

}  // namespace

bool Sow(int board[14], int pit) {
    if (!IsPit(pit)) return false;
    const bool sideB = pit > kStoreA;
    const int ownStore = sideB ? kStoreB : kStoreA;
    const int start = sideB ? pit - 7 : pit;  // pit's step in the mover's cycle

    const int n = board[pit];
    board[pit] = 0;
    if (n <= 0) return false;

    // Whole laps put the same number of seeds everywhere in the cycle (the
    // emptied pit included); the rest go one by one to the following places.
    const int laps = n / kLapPlaces;
    const int rest = n % kLapPlaces;
    if (laps > 0) {
        for (int s = 0; s < kLapPlaces; ++s) board[CyclePlace(sideB, s)] += laps;
    }
    for (int k = 1; k <= rest; ++k) {
        int s = start + k;
        if (s >= kLapPlaces) s -= kLapPlaces;
        board[CyclePlace(sideB, s)] += 1;
    }
    int lastStep = start + rest;
    if (lastStep >= kLapPlaces) lastStep -= kLapPlaces;
    const int last = CyclePlace(sideB, lastStep);

    const bool ownPit = sideB ? IsPitOfB(last) : IsPitOfA(last);
    if (ownPit && board[last] == 1 && board[FacingPit(last)] >= 1) {
        board[ownStore] += board[FacingPit(last)] + 1;
        board[FacingPit(last)] = 0;
        board[last] = 0;
    }
    return last == ownStore;
}

bool SweepIfGameOver(int board[14]) {
    auto allEmpty = [board](int first) {
        for (int i = first; i < first + kPitsPerSide; ++i)
            if (board[i] > 0) return false;
        return true;
    };
    auto sweep = [board](int first, int store) {
        for (int i = first; i < first + kPitsPerSide; ++i) {
            board[store] += board[i];
            board[i] = 0;
        }
    };
    if (allEmpty(0)) {
        sweep(7, kStoreB);
        return true;
    }
    if (allEmpty(7)) {
        sweep(0, kStoreA);
        return true;
    }
    return false;
}

void NewBoard(MoveRecord& record, int seedsPerPit) {
    std::memset(&record, 0, sizeof record);
    for (int i = 0; i < kPitsPerSide; ++i) {
        record.board[i] = seedsPerPit;
        record.board[i + 7] = seedsPerPit;
    }
    record.top = 0;
    record.chain[0] = kStoreB;
}

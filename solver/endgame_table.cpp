#include "solver/endgame_table.h"

#include "solver/table_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mowra::solver {

using endgame_index::kPits;
using endgame_index::kRanks;

// Positions with fewer than `seeds` seeds in the pits (the empty board too).
std::uint64_t EndgameTable::PositionsBelow(int seeds) { return kRanks.below[seeds]; }

std::uint64_t EndgameTable::PositionsWith(int seeds) { return kRanks.below[seeds + 1] - kRanks.below[seeds]; }

EndgameTable::EndgameTable(std::size_t bytes, int mostSeeds) {
    while (maxSeeds_ < kMostSeeds && maxSeeds_ < mostSeeds && PositionsBelow(maxSeeds_ + 2) <= bytes) ++maxSeeds_;
    if (maxSeeds_ == 0) return;
    size_ = static_cast<std::size_t>(PositionsBelow(maxSeeds_ + 1));
    values_ = static_cast<std::uint8_t*>(AllocateTable(size_, memory_));
}

EndgameTable::~EndgameTable() { std::free(memory_); }

void EndgameTable::Clear() {
    if (size_ > 0) std::memset(values_, 0, size_);
}

// The position's number among those with the same seeds: the twelve counts
// are a row of seeds with eleven dividers, and the dividers' places number the
// row in the combinatorial number system.
std::size_t EndgameTable::IndexOf(const int b[kPaddedBoardPlaces], int seeds) const {
    const int before0 = b[0];
    const int before1 = before0 + b[1];
    const int before2 = before1 + b[2];
    const int before3 = before2 + b[3];
    const int before4 = before3 + b[4];
    const int before5 = before4 + b[5];
    const int before6 = before5 + b[7];
    const int before7 = before6 + b[8];
    const int before8 = before7 + b[9];
    const int before9 = before8 + b[10];
    const int before10 = before9 + b[11];
    const auto& r = kRanks.divider;
    const std::uint64_t rank = r[0][before0] + r[1][before1] + r[2][before2] + r[3][before3] + r[4][before4] +
                               r[5][before5] + r[6][before6] + r[7][before7] + r[8][before8] + r[9][before9] +
                               r[10][before10];
    return static_cast<std::size_t>(PositionsBelow(seeds) + rank);
}

}  // namespace mowra::solver

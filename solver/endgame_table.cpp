#include "solver/endgame_table.h"

#include "solver/table_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace mowra::solver {

namespace {

// Values are kept in a byte as value + 128, never 0: at most 127 seeds.
constexpr int kMostSeeds = 127;
constexpr int kPits = 12;

// choose[n][k] for n up to kMostSeeds + kPits, k up to kPits.
struct Binomials {
    std::uint64_t c[kMostSeeds + kPits + 1][kPits + 1] = {};
    constexpr Binomials()
    {
        for (int n = 0; n <= kMostSeeds + kPits; ++n) {
            c[n][0] = 1;
            for (int k = 1; k <= kPits && k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k <= n - 1 ? c[n - 1][k] : 0);
        }
    }
};

const Binomials& Choose()
{
    static const Binomials table;
    return table;
}

}  // namespace

// Positions with fewer than `seeds` seeds in the pits (the empty board too).
std::uint64_t EndgameTable::PositionsBelow(int seeds) { return Choose().c[seeds + kPits - 1][kPits]; }

std::uint64_t EndgameTable::PositionsWith(int seeds) { return Choose().c[seeds + kPits - 1][kPits - 1]; }

EndgameTable::EndgameTable(std::size_t bytes, int mostSeeds)
{
    while (maxSeeds_ < kMostSeeds && maxSeeds_ < mostSeeds && PositionsBelow(maxSeeds_ + 2) <= bytes) ++maxSeeds_;
    if (maxSeeds_ == 0) return;
    size_ = static_cast<std::size_t>(PositionsBelow(maxSeeds_ + 1));
    values_ = static_cast<std::uint8_t*>(AllocateTable(size_, memory_));
}

EndgameTable::~EndgameTable() { std::free(memory_); }

void EndgameTable::Clear()
{
    if (size_ > 0) std::memset(values_, 0, size_);
}

// The position's number among those with the same seeds: the twelve counts
// are a row of seeds with eleven dividers, and the dividers' places number the
// row in the combinatorial number system.
std::size_t EndgameTable::IndexOf(const int b[16], int seeds) const
{
    const Binomials& choose = Choose();
    std::uint64_t rank = 0;
    int before = 0;
    for (int i = 0; i < kPits - 1; ++i) {
        before += b[i < 6 ? i : i + 1];
        rank += choose.c[before + i][i + 1];
    }
    return static_cast<std::size_t>(PositionsBelow(seeds) + rank);
}

}  // namespace mowra::solver

// Fills an endgame table whole: the exact value of every position with up to
// its MaxSeeds() seeds in the pits, found from the values of the positions
// that follow it (retrograde, smallest positions first), with no search.
#pragma once

#include <atomic>
#include <functional>

#include "solver/endgame_table.h"

namespace mowra::solver {

struct BuildProgress {
    std::uint64_t done = 0;   // positions whose value is known
    std::uint64_t total = 0;  // positions in the table
};

// Uses `threads` threads; `progress` (may be empty) is called from the
// calling thread after every group of positions. Returns false when `stop`
// (may be null) turned true: the table then holds correct values for part of
// its positions and 0 (unknown) for the rest, as a lazily filled table does.
bool BuildEndgameTable(EndgameTable& table, int threads, const std::atomic<bool>* stop,
                       const std::function<void(const BuildProgress&)>& progress);

}  // namespace mowra::solver

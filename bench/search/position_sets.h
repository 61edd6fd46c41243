// The position sets that the search is benchmarked on and checked against the
// reference with: 200 reachable positions (side B to move) per seeds-per-pit.
#pragma once

#include <cstdint>
#include <vector>

#include "game/sample_positions.h"

namespace mowra::bench_search {

inline constexpr int kPositionsPerSet = 200;
inline constexpr int kSeedsPerPit[] = {4, 5, 6};

inline std::vector<MoveRecord> PositionSet(int seedsPerPit) {
    return SampleReachablePositions(seedsPerPit, kPositionsPerSet, 1000 + static_cast<std::uint64_t>(seedsPerPit));
}

}  // namespace mowra::bench_search

// Reachable positions for benchmarks, tests and the engine's signature run,
// made by playing seeded random games from the start. The same arguments give
// the same positions on every machine (no library random distributions).
#pragma once

#include <cstdint>
#include <vector>

#include "game/rules.h"

namespace mowra {

// `count` distinct positions with side B to move and seeds on both sides,
// from games that start with seedsPerPit seeds in every pit. Each record is a
// root for CComputerSearch::ChooseComputerChain: board, top 0, chain[0] = the
// first pit of side A's last turn.
std::vector<MoveRecord> SampleReachablePositions(int seedsPerPit, int count, std::uint64_t seed);

}  // namespace mowra

// The whole endgame table of solve and analyse: read from its file, or built
// (with a progress line on a terminal) and written there for the next time.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "solver/endgame_table.h"

namespace mowra::engine_tool {

// $XDG_CACHE_HOME/mowra/endgame-22.bin, or ~/.cache/mowra/...; empty when
// neither variable is set (the table is then built and kept in memory).
std::string DefaultEndgamePath();

// The table of every position with up to solver::kBuiltEndgameSeeds seeds:
// from `path` when it holds a good one, else built with `threads` threads and
// written to `path` (unless empty). Notes on standard error say which, and
// why a file was not used. Null when `stop` turned true while building.
std::unique_ptr<solver::EndgameTable> LoadOrBuildEndgame(const std::string& path, int threads,
                                                         const std::atomic<bool>* stop);

}  // namespace mowra::engine_tool

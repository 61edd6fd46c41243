// Reading the positions of mowra-engine solve and analyse:
//   [--side A|B] b0 ... b13     or     --seeds N
// from the command line or from one line of standard input, and the table size
// --memory MB and --threads N of the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/mowra-engine/position_input.h"  // InputFault

namespace mowra::engine_tool {

struct SolveRequest {
    bool sideB = false;  // the side to move; A unless --side B
    int board[kBoardPlaces] = {};
};

// The seeds in the pits that the solver takes at most (in play, stores aside).
inline constexpr int kMaxSolveSeedsInPlay = 127;
inline constexpr int kMaxSolveSeedsPerPit = 10;
inline constexpr std::size_t kMaxMemoryMb = std::size_t{1} << 20;
inline constexpr std::size_t kMaxThreads = 64;
inline constexpr std::size_t kMaxSeconds = std::size_t{1} << 30;

// Takes "NAME N" (or "NAME=N") out of `words` into `count` (left alone when
// absent); false with `error` when N is not a whole number from 1 to `most`.
// "--memory" (in MB) and "--threads".
bool TakeCountOption(std::vector<std::string>& words, const std::string& name, std::size_t most,
                     std::size_t& count, std::string& error);

// Takes "NAME VALUE" (or "NAME=VALUE") out of `words` into `value` (left
// alone when absent); false with `error` when the value is missing or empty.
bool TakeTextOption(std::vector<std::string>& words, const std::string& name, std::string& value, std::string& error);

// Fills `request` from `words` ([--side A|B] b0 ... b13, or --seeds N), or
// says in `error` why not and what kind of fault it is.
InputFault ParseSolveWords(const std::vector<std::string>& words, SolveRequest& request, std::string& error);

}  // namespace mowra::engine_tool

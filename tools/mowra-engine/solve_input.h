// Reading the positions of mowra-engine solve and analyse:
//   [--side A|B] b0 ... b13     or     --seeds N
// from the command line or from one line of standard input, and the table size
// --memory MB and --threads N of the command line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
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
// absent); an error when N is missing or not a whole number from 1 to `most`.
// "--memory" (in MB) and "--threads".
Result<void> TakeCountOption(std::vector<std::string>& words, const std::string& name, std::size_t most,
                             std::size_t& count);

// Takes "NAME VALUE" (or "NAME=VALUE") out of `words` into `value` (left
// alone when absent); an error when the value is missing or empty.
Result<void> TakeTextOption(std::vector<std::string>& words, const std::string& name, std::string& value);

// The request in `words` ([--side A|B] b0 ... b13, or --seeds N), or why not
// and what kind of fault it is.
InputResult<SolveRequest> ParseSolveWords(const std::vector<std::string>& words);

}  // namespace mowra::engine_tool

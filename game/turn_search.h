// The negamax below the root, on bare boards. Internal to the search.
//
// It visits exactly the chains, in exactly the order, that the record-based
// generator (NextChain / ReplayChain) produces, and prunes at the same places,
// so values and position counts are the same; it is just cheaper per position:
// each chain step sows a copy of its parent's 64-byte board on the stack
// instead of replaying the chain prefix into a 65-int record, and sowing adds
// a precomputed row instead of walking seed by seed.
#pragma once

#include <cstdint>

#include "game/rules.h"

namespace mowra::turn_search {

using Board = PaddedBoard;

enum Side : int { kSideA = 0, kSideB = 1 };

struct Negamax {
    int depth = 1;                // levels that expand; a node at level >= depth is a leaf
    std::uint64_t positions = 0;  // nodes visited (leaves included)

    // The value of `board` for `side` to move at `level`, fail-hard.
    int Node(const Board& board, Side side, int level, int alpha, int beta);
};

}  // namespace mowra::turn_search

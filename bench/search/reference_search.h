// The reference search: a plain, step-by-step implementation of the computer's
// search (records replayed from the parent for every chain, 65-int copies,
// sowing seed by seed). It is the yardstick that the game's own search is
// measured against, and must give the very same chains, counts, boards and
// position counts. Not used by the game.
#pragma once

#include <cstdint>

#include "game/rules.h"

namespace mowra::reference {

bool ReferenceSow(int board[14], int pit);
bool ReferenceSweepIfGameOver(int board[14]);

class ReferenceSearch {
public:
    int ChooseComputerChain(const MoveRecord& root);
    int Search(const MoveRecord& node, int alpha, int beta);
    MoveRecord* NextChain(const MoveRecord& parent);
    void ReplayChain(const MoveRecord& parent);

    MoveRecord searchRecords[13] = {};
    int searchLevel = 0;
    MoveRecord bestChain = {};
    int searchDepth = 1;
    std::uint64_t searchedPositions = 0;
};

}  // namespace mowra::reference

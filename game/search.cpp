#include "game/search.h"

#include <algorithm>
#include <cstring>

#include "game/turn_search.h"

using namespace mowra;

namespace {

// The side to move after the turn whose first pit is chain[0]: a move of side
// B (or 13, "nobody has moved yet") means side A moves next.
bool SideAToMove(const MoveRecord& record) { return record.chain[0] > kStoreA; }

int StartValue(bool sideA) { return sideA ? kStartA : kStartB; }
int StopValue(bool sideA) { return sideA ? kStopA : kStopB; }

}  // namespace

CComputerSearch::CComputerSearch() : records_(new MoveRecord[kSearchRecordCount + 1]()) {
    for (int level = 0; level < kSearchRecordCount; ++level) searchRecords[level] = &records_[level];
    bestChain = &records_[kSearchRecordCount];
}

CComputerSearch::~CComputerSearch() = default;

void CComputerSearch::ReplayChain(const MoveRecord& parent) {
    MoveRecord& r = *searchRecords[searchLevel];
    std::memcpy(r.board, parent.board, sizeof r.board);
    for (int i = 0; i < r.top; ++i) {
        Sow(r.board, r.chain[i]);
        if (SweepIfGameOver(r.board)) break;
    }
}

MoveRecord* CComputerSearch::NextChain(const MoveRecord& parent) {
    MoveRecord& r = *searchRecords[searchLevel];
    const bool sideA = SideAToMove(parent);
    const int stop = StopValue(sideA);
    for (;;) {
        ReplayChain(parent);
        int p = r.chain[r.top];
        do {
            ++p;
        } while (p < stop && r.board[p] == 0);
        r.chain[r.top] = p;
        if (p == stop) {
            // No further pit at this position: vary the move one earlier.
            if (--r.top < 0) return nullptr;
            continue;
        }
        const bool extra = Sow(r.board, p);
        if (extra && !SweepIfGameOver(r.board) && r.top + 1 < kMaxChainMoves) {
            r.chain[++r.top] = StartValue(sideA);
            continue;
        }
        return &r;
    }
}

int CComputerSearch::Search(const MoveRecord& node, int alpha, int beta) {
    turn_search::Negamax negamax;
    negamax.depth = std::min(searchDepth, kMaxSearchDepth);
    turn_search::Board board{};
    std::memcpy(board.b, node.board, sizeof node.board);
    const auto side = SideAToMove(node) ? turn_search::kSideA : turn_search::kSideB;
    const int value = negamax.Node(board, side, searchLevel + 1, alpha, beta);
    searchedPositions += negamax.positions;
    return value;
}

int CComputerSearch::ChooseComputerChain(const MoveRecord& root) {
    searchedPositions = 0;
    searchLevel = 0;
    if (searchDepth <= 0) return 0;

    MoveRecord& generator = *searchRecords[0];
    generator.top = 0;
    generator.chain[0] = StartValue(SideAToMove(root));
    const MoveRecord* chain = NextChain(root);
    if (chain == nullptr) return 0;

    MoveRecord scratch;
    int best = -kWindow;
    int count = 0;
    while (chain != nullptr) {
        searchLevel = -1;
        scratch = generator;
        // The full window for every root chain, so each value is exact.
        const int value = -Search(scratch, -kWindow, kWindow);
        if (value >= best) {  // a later chain of equal value wins
            *bestChain = scratch;
            ++count;
            best = value;
        }
        // The level below the root is level 0 as well: put the root's
        // generator state back before asking it for the next chain.
        generator = scratch;
        searchLevel = 0;
        chain = NextChain(root);
    }
    return count;
}

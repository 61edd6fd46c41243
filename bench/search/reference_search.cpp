/*
 * Chooses a turn in a two-row sowing game by negamax with alpha-beta over whole chains, a chain
 * being one turn with its extra sowings. ChooseComputerChain walks the root's chains and Search
 * the replies; both step with NextChain, which keeps its place in searchRecords[searchLevel]. So
 * searchLevel must name the caller's slot, with top and chain[0] set, before the first step. No
 * sowing is undone: ReplayChain rebuilds the board from the parent.
 */
#include "bench/search/reference_search.h"

namespace mowra::reference {

bool ReferenceSow(int board[14], int pit) {
    if (!IsPit(pit)) return false;
    const bool sideA = pit < 6;
    int n = board[pit];
    board[pit] = 0;
    int p = pit;
    for (int i = 0; i < n; ++i) {
        p = p + 1;
        if (sideA && p == 13) p = 0;
        if (!sideA && p == 14) p = 0;
        // B passes over A's store: pit 12 with 9 seeds fills 13, 0 to 5, 7 and 8.
        if (!sideA && p == 6) p = 7;
        board[p] = board[p] + 1;
    }
    const bool ownPit = sideA ? (p >= 0 && p <= 5) : (p >= 7 && p <= 12);
    const int store = sideA ? 6 : 13;
    // ownPit is tested before the opposite pit, since p = 13 would index -1.
    if (board[p] == 1 && ownPit && board[12 - p] >= 1) {
        board[store] = board[store] + board[12 - p] + 1;
        board[12 - p] = 0;
        board[p] = 0;
    }
    return p == store;
}

bool ReferenceSweepIfGameOver(int board[14]) {
    bool aEmpty = true;
    for (int i = 0; i <= 5; ++i)
        if (board[i] > 0) aEmpty = false;
    if (aEmpty) {
        for (int i = 7; i <= 12; ++i) {
            board[13] = board[13] + board[i];
            board[i] = 0;
        }
        return true;
    }
    bool bEmpty = true;
    for (int i = 7; i <= 12; ++i)
        if (board[i] > 0) bEmpty = false;
    if (bEmpty) {
        for (int i = 0; i <= 5; ++i) {
            board[6] = board[6] + board[i];
            board[i] = 0;
        }
        return true;
    }
    return false;
}

namespace {

// chain[0] is the first pit of the turn that led here: 9 means B has moved, so A is next.
bool SideAToMove(const MoveRecord& record) { return record.chain[0] > 6; }

int ScoreOf(const MoveRecord& node) {
    if (SideAToMove(node)) return node.board[6] - node.board[13];
    return node.board[13] - node.board[6];
}

}  // namespace

void ReferenceSearch::ReplayChain(const MoveRecord& parent) {
    MoveRecord& r = searchRecords[searchLevel];
    for (int i = 0; i < 14; ++i) r.board[i] = parent.board[i];
    for (int i = 0; i < r.top; ++i) {
        ReferenceSow(r.board, r.chain[i]);
        if (ReferenceSweepIfGameOver(r.board)) break;
    }
}

// Steps like an odometer: with 4 seeds in every pit A gets {0}, {1}, {2,0}, {2,1}, {2,3}; after
// {2,5} top drops back and {3} follows.
MoveRecord* ReferenceSearch::NextChain(const MoveRecord& parent) {
    MoveRecord& r = searchRecords[searchLevel];
    const int start = SideAToMove(parent) ? -1 : 6;
    const int stop = SideAToMove(parent) ? 6 : 13;
    for (;;) {
        ReplayChain(parent);
        int p = r.chain[r.top];
        do {
            p = p + 1;
        } while (p < stop && r.board[p] == 0);
        r.chain[r.top] = p;
        if (p == stop) {
            r.top = r.top - 1;
            if (r.top == -1) return nullptr;
            continue;
        }
        const bool extra = ReferenceSow(r.board, p);
        // The sweep changes the board, so a chain whose extra sowing ends the game is returned
        // already swept.
        if (extra && !ReferenceSweepIfGameOver(r.board) && r.top + 1 < 50) {
            r.top = r.top + 1;
            r.chain[r.top] = start;
            continue;
        }
        return &r;
    }
}

int ReferenceSearch::Search(const MoveRecord& node, int alpha, int beta) {
    ++searchedPositions;
    searchLevel = searchLevel + 1;
    const int level = searchLevel;
    const int depth = searchDepth < 13 ? searchDepth : 13;
    MoveRecord* child = nullptr;
    if (level < depth) {
        searchRecords[level].top = 0;
        searchRecords[level].chain[0] = SideAToMove(node) ? -1 : 6;
        child = NextChain(node);
    }
    if (child == nullptr) {
        searchLevel = searchLevel - 1;
        return ScoreOf(node);
    }
    while (alpha < beta) {
        MoveRecord copy = *child;
        const int v = Search(copy, -beta, -alpha);
        if (-v > alpha) alpha = -v;
        child = NextChain(node);
        if (child == nullptr) break;
    }
    searchLevel = searchLevel - 1;
    return alpha;
}

int ReferenceSearch::ChooseComputerChain(const MoveRecord& root) {
    searchedPositions = 0;
    MoveRecord scratch;
    searchLevel = 0;
    if (searchDepth <= 0) return 0;
    searchRecords[0].top = 0;
    searchRecords[0].chain[0] = SideAToMove(root) ? -1 : 6;
    if (NextChain(root) == nullptr) return 0;
    int best = -200;
    int count = 0;
    for (;;) {
        // Search raises this to 0 and reuses slot 0 for the replies, so scratch keeps the root's
        // place and restores it before the next step.
        searchLevel = -1;
        scratch = searchRecords[0];
        const int v = -Search(scratch, -200, 200);
        // A later tie wins: values 3, 5, 5 give count 3 and the last chain.
        if (v >= best) {
            bestChain = scratch;
            count = count + 1;
            best = v;
        }
        searchRecords[0] = scratch;
        searchLevel = 0;
        if (NextChain(root) == nullptr) break;
    }
    return count;
}

}  // namespace mowra::reference

// The computer's opponent search: a fixed-depth negamax with alpha-beta
// pruning whose nodes are whole turns (move chains), scored by the difference
// of the two stores. No randomness: the same position always gives the same
// chain. Nothing is allocated while searching.
#pragma once

#include <cstdint>
#include <memory>

#include "game/rules.h"

// The search state of the game object; CGame derives from it.
//
// Depth: searchDepth above kMaxSearchDepth (13, one record per level) is
// clamped to 13, so a deeper setting searches as deep as the records allow and
// never overruns them. searchDepth <= 0 means "no search": ChooseComputerChain
// returns 0 and leaves bestChain alone.
//
// Boards are expected to hold no negative counts (every reachable position).
class CComputerSearch {
public:
    static constexpr int kSearchRecordCount = 13;
    static constexpr int kMaxSearchDepth = kSearchRecordCount;
    // Wider than any store difference of a real game.
    static constexpr int kWindow = 200;

    CComputerSearch();
    ~CComputerSearch();
    CComputerSearch(const CComputerSearch&) = delete;
    CComputerSearch& operator=(const CComputerSearch&) = delete;

    // Chooses the whole turn of the side to move in `root` (side B when
    // root.chain[0] <= 6) and leaves it in *bestChain: chain[0..top] are the
    // pits to play, board the position after them. Returns how many times the
    // choice was replaced during the search (a later chain of equal value
    // replaces an earlier one); 0 when there is no move or no depth.
    int ChooseComputerChain(const MoveRecord& root);

    // The value of `node` for its side to move, fail-hard within (alpha, beta).
    // `node` is one level below searchLevel; searchLevel is unchanged on return.
    int Search(const MoveRecord& node, int alpha, int beta);

    // The next complete chain of the side to move in `parent`, generated in
    // searchRecords[searchLevel] (prepared with top = 0 and chain[0] = the
    // side's start value, -1 for A or 6 for B); null when none is left.
    // Chains come out depth first in pit order; a chain that reaches 50 moves
    // ends there.
    MoveRecord* NextChain(const MoveRecord& parent);

    // Rebuilds the board of searchRecords[searchLevel] from `parent` and the
    // moves before its top.
    void ReplayChain(const MoveRecord& parent);

    MoveRecord* searchRecords[kSearchRecordCount];
    int searchLevel = 0;
    MoveRecord* bestChain;
    int searchDepth = 1;
    // Positions searched (calls of Search at every level) by the last
    // ChooseComputerChain; a cheap signature of the search's work.
    std::uint64_t searchedPositions = 0;

private:
    // bestChain and the 13 search records, allocated once.
    std::unique_ptr<MoveRecord[]> records_;
};

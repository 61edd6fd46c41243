// mowra-engine: the computer's choice for a position, from the command line.
//
//   mowra-engine choose DEPTH b0 ... b13   one position, side B to move
//   mowra-engine                           lines "DEPTH b0 ... b13" on standard input
//   mowra-engine bench                     fixed positions and depths: positions
//                                          searched and a checksum of the choices
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "game/sample_positions.h"
#include "game/search.h"
#include "tools/mowra-engine/position_input.h"

namespace {

using mowra::engine_tool::ParsePosition;
using mowra::engine_tool::Position;

void PrintUsage()
{
    std::fputs(
        "usage: mowra-engine choose DEPTH b0 ... b13\n"
        "       mowra-engine            (lines \"DEPTH b0 ... b13\" on standard input)\n"
        "       mowra-engine bench\n"
        "DEPTH is 1..13; b0..b13 are the seeds of pits 0-5, store 6, pits 7-12, store 13.\n"
        "Side B (pits 7-12) is to move.\n",
        stderr);
}

// The root record for side B to move: chain[0] names a pit of side A, as if A
// had just played.
MoveRecord RootFor(const Position& position)
{
    MoveRecord root{};
    for (int i = 0; i < mowra::kBoardPlaces; ++i) root.board[i] = position.board[i];
    root.chain[0] = 0;
    return root;
}

std::string Describe(int count, const MoveRecord& chosen, bool moved, const MoveRecord& root)
{
    std::string out = "count=" + std::to_string(count) + " chain=";
    if (moved) {
        for (int i = 0; i <= chosen.top; ++i) {
            if (i > 0) out += ',';
            out += std::to_string(chosen.chain[i]);
        }
    }
    out += " board=";
    const int* board = moved ? chosen.board : root.board;
    for (int i = 0; i < mowra::kBoardPlaces; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(board[i]);
    }
    return out;
}

std::string Choose(CComputerSearch& search, const Position& position)
{
    const MoveRecord root = RootFor(position);
    search.searchDepth = position.depth;
    const int count = search.ChooseComputerChain(root);
    // Side B without seeds has no move: nothing is played, the board stays.
    return Describe(count, *search.bestChain, count > 0, root);
}

int RunChoose(int argc, char** argv)
{
    std::vector<std::string> words(argv + 2, argv + argc);
    Position position;
    std::string error;
    if (!ParsePosition(words, position, error)) {
        std::fprintf(stderr, "mowra-engine: %s\n", error.c_str());
        PrintUsage();
        return 1;
    }
    CComputerSearch search;
    std::printf("%s\n", Choose(search, position).c_str());
    return 0;
}

int RunBatch()
{
    CComputerSearch search;
    std::string line;
    for (long lineNumber = 1; std::getline(std::cin, line); ++lineNumber) {
        std::vector<std::string> words = mowra::engine_tool::SplitWords(line);
        if (words.empty()) continue;  // blank lines are allowed
        Position position;
        std::string error;
        if (!ParsePosition(words, position, error)) {
            std::fflush(stdout);
            std::fprintf(stderr, "mowra-engine: line %ld: %s\n", lineNumber, error.c_str());
            return 1;
        }
        std::printf("%s\n", Choose(search, position).c_str());
    }
    return 0;
}

// FNV-1a over the integers of every choice.
struct Checksum {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void Add(std::int64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            value ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xff;
            value *= 0x100000001b3ull;
        }
    }
};

int RunBench()
{
    struct Set {
        int seedsPerPit;
        int depth;
    };
    const Set sets[] = {{4, 1}, {4, 3}, {4, 5}, {5, 1}, {5, 3}, {5, 5},
                        {6, 1}, {6, 3}, {6, 5}, {4, 7}, {5, 7}, {6, 7}};
    constexpr int kPositionsPerSet = 25;
    CComputerSearch search;
    Checksum checksum;
    std::uint64_t positionsSearched = 0;
    int decisions = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Set& set : sets) {
        const auto roots = mowra::SampleReachablePositions(set.seedsPerPit, kPositionsPerSet, 20240601);
        search.searchDepth = set.depth;
        std::uint64_t setPositions = 0;
        for (const MoveRecord& root : roots) {
            const int count = search.ChooseComputerChain(root);
            setPositions += search.searchedPositions;
            checksum.Add(count);
            checksum.Add(search.bestChain->top);
            for (int i = 0; i <= search.bestChain->top; ++i) checksum.Add(search.bestChain->chain[i]);
            for (int v : search.bestChain->board) checksum.Add(v);
            ++decisions;
        }
        std::printf("seeds=%d depth=%d decisions=%zu positions=%llu\n", set.seedsPerPit, set.depth,
                    roots.size(), static_cast<unsigned long long>(setPositions));
        positionsSearched += setPositions;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("total decisions=%d positions=%llu checksum=%016llx\n", decisions,
                static_cast<unsigned long long>(positionsSearched),
                static_cast<unsigned long long>(checksum.value));
    // Timing varies from run to run, so it stays off standard output.
    std::fprintf(stderr, "time %.3f s, %.0f positions/s\n", seconds,
                 seconds > 0 ? static_cast<double>(positionsSearched) / seconds : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) return RunBatch();
    const std::string command = argv[1];
    if (command == "choose") return RunChoose(argc, argv);
    if (command == "bench" && argc == 2) return RunBench();
    if (command == "-h" || command == "--help") {
        PrintUsage();
        return 0;
    }
    std::fprintf(stderr, "mowra-engine: unknown command '%s'\n", command.c_str());
    PrintUsage();
    return 1;
}

#include "solver/signature.h"

#include <vector>

#include "game/rules.h"
#include "game/sample_positions.h"
#include "solver/solver.h"

namespace mowra::solver {

namespace {

// Small enough to take about a second: new games up to 3 seeds a pit, and
// middle games of 4-seed games with 20 to 30 seeds still in play (side B to
// move), each with a fresh table of this size.
constexpr std::size_t kTableBytes = std::size_t{64} << 20;
constexpr int kMiddleGames = 12;

}  // namespace

Signature RunSignature(const std::function<void(const SignatureLine&)>& line) {
    Signature total;
    auto solve = [&](const std::string& name, const int board[kBoardPlaces], Side side) {
        Solver solver(kTableBytes, kDefaultEndgameSeeds, 1);
        const Solution s = solver.Solve(board, side);
        ++total.positions;
        total.nodes += s.nodes;
        total.values += s.lower;
        if (line) line({name, s.lower, s.nodes});
    };
    for (int seeds = 1; seeds <= 3; ++seeds) {
        MoveRecord start{};
        NewBoard(start, seeds);
        solve("new game " + std::to_string(seeds), start.board, Side::kA);
    }
    int kept = 0;
    int n = 0;
    for (const MoveRecord& r : SampleReachablePositions(4, 400, 77)) {
        ++n;
        int inPlay = 0;
        for (int i = 0; i < kBoardPlaces; ++i)
            if (i != kStoreA && i != kStoreB) inPlay += r.board[i];
        if (inPlay < 20 || inPlay > 30 || kept == kMiddleGames) continue;
        ++kept;
        solve("middle game 4/" + std::to_string(n), r.board, Side::kB);
    }
    return total;
}

}  // namespace mowra::solver

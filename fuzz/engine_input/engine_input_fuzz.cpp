// mowra-engine's position lines: any text is either refused with a message or
// gives a position the search can take (searched shallowly when small). The
// same text is read as a line of solve and analyse, which a small position
// then goes through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/search.h"
#include "solver/solver.h"
#include "tools/mowra-engine/position_input.h"
#include "tools/mowra-engine/solve_input.h"

namespace {

void ChooseLine(const std::string& line) {
    const auto parsed = mowra::engine_tool::ParsePosition(mowra::engine_tool::SplitWords(line));
    if (!parsed) {
        if (parsed.Failure().message.empty()) __builtin_trap();  // a refusal always says why
        return;
    }
    const mowra::engine_tool::Position& position = *parsed;
    long long total = 0;
    for (int seeds : position.board) {
        if (seeds < 0) __builtin_trap();
        total += seeds;
    }
    if (position.depth < 1 || position.depth > CComputerSearch::kMaxSearchDepth) __builtin_trap();
    if (total > 200) return;  // keep each run short
    static CComputerSearch search;
    MoveRecord root{};
    for (int i = 0; i < 14; ++i) root.board[i] = position.board[i];
    search.searchDepth = 1;
    search.ChooseComputerChain(root);
}

void SolveLine(const std::string& line) {
    using namespace mowra::engine_tool;
    std::vector<std::string> words = SplitWords(line);
    std::size_t memoryMb = 0;
    std::size_t threads = 0;
    mowra::Result<void> taken = TakeCountOption(words, "--memory", kMaxMemoryMb, memoryMb);
    if (taken) taken = TakeCountOption(words, "--threads", kMaxThreads, threads);
    if (!taken) {
        if (taken.Failure().message.empty()) __builtin_trap();
        return;
    }
    const auto parsed = ParseSolveWords(words);
    if (!parsed) {
        if (parsed.Failure().message.empty()) __builtin_trap();
        return;
    }
    const SolveRequest& request = *parsed;
    int inPlay = 0;
    for (int i = 0; i < 14; ++i) {
        if (request.board[i] < 0) __builtin_trap();
        if (i != 6 && i != 13) inPlay += request.board[i];
    }
    if (inPlay > kMaxSolveSeedsInPlay) __builtin_trap();
    if (inPlay > 12) return;  // keep each run short
    static mowra::solver::Solver solver(std::size_t{1} << 20);
    const auto side = request.sideB ? mowra::solver::Side::kB : mowra::solver::Side::kA;
    const mowra::solver::Solution s = solver.Solve(request.board, side);
    const mowra::solver::Analysis a = solver.Analyse(request.board, side);
    // The best pits are those whose analysed value is the solved value.
    std::size_t best = 0;
    for (const auto& move : a.moves) {
        if (move.value > s.lower) __builtin_trap();
        if (move.value == s.lower) ++best;
    }
    if (!s.complete || !a.complete || best != s.best.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    ChooseLine(line);
    SolveLine(line);
    return 0;
}

// mowra-engine's position lines: any text is either refused with a message or
// gives a position the search can take (searched shallowly when small).
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/search.h"
#include "tools/mowra-engine/position_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    mowra::engine_tool::Position position;
    std::string error;
    if (!mowra::engine_tool::ParsePosition(mowra::engine_tool::SplitWords(line), position, error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    long long total = 0;
    for (int seeds : position.board) {
        if (seeds < 0) __builtin_trap();
        total += seeds;
    }
    if (position.depth < 1 || position.depth > CComputerSearch::kMaxSearchDepth) __builtin_trap();
    if (total > 200) return 0;  // keep each run short
    static CComputerSearch search;
    MoveRecord root{};
    for (int i = 0; i < 14; ++i) root.board[i] = position.board[i];
    search.searchDepth = 1;
    search.ChooseComputerChain(root);
    return 0;
}

// An endgame table file (of a small table: up to 4 seeds): any bytes are
// either refused with a message, leaving the table empty, or give a table
// whose every value is within what its seeds allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "solver/endgame_file.h"
#include "solver/endgame_table.h"

using mowra::solver::EndgameTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kSeeds = 4;
    static EndgameTable table(EndgameTable::PositionsBelow(kSeeds + 1), kSeeds);
    table.Clear();
    const auto read = mowra::solver::ReadEndgameTable(data, size, table);
    if (!read) {
        if (read.Failure().message.empty()) __builtin_trap();  // a refusal always says why
        for (std::size_t i = 0; i < table.Bytes(); ++i)
            if (table.Data()[i] != 0) __builtin_trap();
        return 0;
    }
    for (int seeds = 1; seeds <= kSeeds; ++seeds) {
        for (std::uint64_t i = EndgameTable::PositionsBelow(seeds); i < EndgameTable::PositionsBelow(seeds + 1); ++i) {
            int value = 0;
            if (table.Find(i, value) && (value < -seeds || value > seeds)) __builtin_trap();
        }
    }
    return 0;
}

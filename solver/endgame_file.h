// An endgame table kept in a file, so that it is built once. The file is the
// table's value bytes behind a header: "MOWRAEGT", the format (1), the most
// seeds, the number of value bytes and a checksum of them (little-endian).
// Reading checks everything a damaged, foreign or out-of-date file could get
// wrong: the header, the checksum, every value's range, and a sample of
// positions against the rules library as it plays today.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "solver/endgame_table.h"

namespace mowra::solver {

inline constexpr std::size_t kEndgameFileHeaderBytes = 32;

// Writes the whole table to `path` through a file beside it, renamed into
// place only when complete. Its error says why when it cannot.
Result<void> SaveEndgameTable(const std::string& path, const EndgameTable& table);

// Fills `table` (of the same MaxSeeds()) from `path`. Its error says why
// when the file is missing, cannot be read or is not a table the rules agree
// with; the table is then left as it was only if the header was refused, so
// the caller builds it anew either way.
Result<void> LoadEndgameTable(const std::string& path, EndgameTable& table);

// The same checks on bytes already in memory (the whole file).
Result<void> ReadEndgameTable(const std::uint8_t* data, std::size_t size, EndgameTable& table);

}  // namespace mowra::solver

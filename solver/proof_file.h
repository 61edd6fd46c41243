// What a stopped solve had proven, kept in a file so that the next run goes
// on from there: the bounds of the position's value and every bound the
// table of proven bounds holds. The file names the position (its fourteen
// counts and the side to move) and the rules it was proven under (a
// fingerprint of how the rules library plays a fixed set of boards), and a
// checksum covers every byte: a damaged file, one of another position, of
// other rules or of another format is refused with the reason.
//
// Layout (little-endian): "MOWRAPRF", format (4 bytes), side to move (4),
// rules fingerprint (8), the 14 counts (4 each), lower and upper bound (4
// each, signed), entries (8), checksum (8); then 16 bytes an entry: the
// twelve pits' key (8 + 4), lower, upper (signed bytes), move, work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "solver/solver.h"

namespace mowra::solver {

inline constexpr std::size_t kProofFileHeaderBytes = 104;

struct ProvenPosition {
    int board[kBoardPlaces] = {};
    Side toMove = Side::kA;
    int lower = 0;  // lower <= value <= upper, proven
    int upper = 0;
};

// How the rules library plays: the same number while the rules are the same.
std::uint64_t RulesFingerprint();

// Writes `position` and everything `solver` has proven to `path`, through a
// file beside it renamed into place when complete. Its error says why.
Result<void> SaveProofFile(const std::string& path, const Solver& solver, const ProvenPosition& position);

// Reads `path` into `solver` when it is a sound file of `position`'s board
// and side; `position`'s bounds then are the file's. Its error gives the reason
// (nothing is given to the solver then).
Result<void> LoadProofFile(const std::string& path, Solver& solver, ProvenPosition& position);

// The same checks on a whole file already in memory.
Result<void> ReadProofFile(const std::uint8_t* data, std::size_t size, Solver& solver, ProvenPosition& position);

}  // namespace mowra::solver

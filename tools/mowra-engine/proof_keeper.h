// The proof file of solve: where a stopped solve keeps what it proved, read
// back by the next solve of the same position (solver/proof_file.h).
#pragma once

#include <string>

#include "base/result.h"
#include "solver/solver.h"
#include "tools/mowra-engine/solve_input.h"

namespace mowra::engine_tool {

// $XDG_CACHE_HOME/mowra/ (or ~/.cache/mowra/), beside the endgame table, one
// file a position: "proof-A-4.4.4.4.4.4.0.4.4.4.4.4.4.0.bin". Empty when
// neither variable is set.
std::string DefaultProofPath(const SolveRequest& request);

class ProofKeeper {
public:
    // `path`: the file; empty keeps nothing.
    explicit ProofKeeper(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // Gives `solver` what the file holds for `request` and sets the bounds
    // it had proven; nothing to do with no file. The reason (printable) when
    // there is a file that cannot be used.
    Result<void> Load(solver::Solver& solver, const SolveRequest& request, int& lower, int& upper);

    // Writes what `solver` has proven, the position's bounds lower..upper.
    Result<void> Save(const solver::Solver& solver, const SolveRequest& request, int lower, int upper);

    // The solve is complete: its file is of no more use.
    void Remove();

private:
    std::string path_;
};

}  // namespace mowra::engine_tool

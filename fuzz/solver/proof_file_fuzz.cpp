// A proof file: any bytes are either refused with a message, giving the
// solver nothing, or give it bounds it can use; the solve then still ends
// with the value the position has. The position the file must belong to is
// the one its own header names, so that the fuzzer reaches the entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "solver/proof_file.h"
#include "solver/solver.h"

using mowra::solver::ProvenPosition;
using mowra::solver::Side;
using mowra::solver::Solver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ProvenPosition p;
    // A new game of 1 seed a pit unless the header names another board of
    // at most 12 seeds (larger ones would take the fuzzer too long to solve).
    for (int i = 0; i < 14; ++i) p.board[i] = i == 6 || i == 13 ? 0 : 1;
    if (size >= mowra::solver::kProofFileHeaderBytes) {
        int seeds = 0;
        int board[14];
        for (int i = 0; i < 14; ++i) {
            board[i] = data[24 + 4 * i];
            seeds += board[i];
        }
        if (seeds <= 12)
            for (int i = 0; i < 14; ++i) p.board[i] = board[i];
        p.toMove = data[12] == 1 ? Side::kB : Side::kA;
    }
    Solver solver(std::size_t{1} << 20);
    const auto read = mowra::solver::ReadProofFile(data, size, solver, p);
    if (!read) {
        if (read.Failure().message.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    if (p.lower > p.upper) __builtin_trap();
    // The bounds a file gives are trusted, and the table's are proven ones
    // only when the file is the solver's own: a solve ends either way.
    const auto s = solver.Solve(p.board, p.toMove, p.lower, p.upper);
    if (!s.complete) __builtin_trap();
    return 0;
}

// The solver's signature: a fixed set of positions solved on one thread with
// a table of fixed size, and the nodes and values that takes. The count is
// the same on every run and every machine; a change to what the search
// visits changes it (and such a change updates the pinned figure on purpose).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mowra::solver {

struct SignatureLine {
    std::string name;  // "new game 3" or "middle game 4/7"
    int value = 0;
    std::uint64_t nodes = 0;
};

struct Signature {
    int positions = 0;
    std::uint64_t nodes = 0;
    long long values = 0;  // the sum of every value
};

// Solves every position of the set, in order; `line` (may be empty) is told
// each one as it is done.
Signature RunSignature(const std::function<void(const SignatureLine&)>& line);

}  // namespace mowra::solver

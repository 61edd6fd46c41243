// The solver's signature (`mowra-engine solve --bench`): the nodes a fixed set
// of positions takes on one thread. A change to what the search visits
// changes the total; such a change updates the figure here on purpose, and
// says in its message why the search now visits what it does.
#include <gtest/gtest.h>

#include <vector>

#include "solver/signature.h"

namespace {

TEST(SolverSignature, TheNodeCountIsPinned) {
    std::vector<mowra::solver::SignatureLine> lines;
    const mowra::solver::Signature total =
        mowra::solver::RunSignature([&](const mowra::solver::SignatureLine& l) { lines.push_back(l); });
    EXPECT_EQ(total.positions, 15);
    EXPECT_EQ(total.nodes, 8500571u);
    EXPECT_EQ(total.values, 2);
    ASSERT_EQ(lines.size(), 15u);
    // The new games' values, which the plain minimax confirms (solver_test).
    EXPECT_EQ(lines[0].value, 2);
    EXPECT_EQ(lines[1].value, 6);
    EXPECT_EQ(lines[2].value, 2);
}

}  // namespace

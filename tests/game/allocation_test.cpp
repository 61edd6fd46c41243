// The search allocates nothing per position: counts every operator new while
// choosing moves on reachable positions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/sample_positions.h"
#include "game/search.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(SearchAllocation, NoneWhileSearching) {
    const auto roots = mowra::SampleReachablePositions(6, 40, 3);
    CComputerSearch search;  // records are allocated here, once
    const long before = allocations.load();
    std::uint64_t positions = 0;
    for (int depth : {1, 3, 5}) {
        search.searchDepth = depth;
        for (const MoveRecord& root : roots) {
            search.ChooseComputerChain(root);
            positions += search.searchedPositions;
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(positions, 10000u);  // the searches did real work

    // The counter does see allocations made here.
    MoveRecord* volatile record = new MoveRecord;
    delete record;
    EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace

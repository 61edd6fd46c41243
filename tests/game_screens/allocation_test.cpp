// A match allocates nothing once it runs: counts every operator new made
// during its passes (the test's own input feeding excluded).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/game_screens/play_driver.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// g++ 12 sees an inlined `new` of the replaced operator reach free() and
// warns of a mismatch; both sides here are malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

class MatchAllocation : public PlayTest {};

TEST_F(MatchAllocation, NoneDuringAWholeMatch) {
    game.seedsPerPit = 5;
    game.searchDepth = 3;
    game.BeginComputerMatch(match);
    pass = [this] {
        counting = true;
        const bool ended = game.ComputerMatchPass(match);
        counting = false;
        return ended;
    };
    int taps = 0;
    while (!match.leave && passes < 200000) {
        if (game.humanTurn && !game.animating && !match.thinking && !game.moveDone) {
            Tap(kRowX, RowY(FirstMoveOfA(game.current->board)));
            ++taps;
        } else {
            Pass();
        }
    }
    EXPECT_TRUE(match.leave);
    EXPECT_GT(taps, 5);
    EXPECT_EQ(allocations.load(), 0);

    // The counter does see allocations made while counting.
    counting = true;
    int* volatile probe = new int(1);
    counting = false;
    delete probe;
    EXPECT_EQ(allocations.load(), 1);
}

}  // namespace

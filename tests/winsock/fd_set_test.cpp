// Winsock's fd_set: a count and up to 64 handles in insertion order.
#include <gtest/gtest.h>

#include "platform/winsock/winsock.h"

namespace {

TEST(FdSet, HoldsSixtyFourHandlesAndIgnoresTheRest) {
    Winsock::fd_set set;
    FD_ZERO(&set);
    for (SOCKET s = 1; s <= 70; ++s) FD_SET(s, &set);
    EXPECT_EQ(FD_SETSIZE, 64);
    EXPECT_EQ(set.fd_count, 64u);
    for (SOCKET s = 1; s <= 64; ++s) EXPECT_TRUE(FD_ISSET(s, &set)) << s;
    for (SOCKET s = 65; s <= 70; ++s) EXPECT_FALSE(FD_ISSET(s, &set)) << s;
    // The first and last slots show that handles 65 to 70 were dropped and displaced no earlier
    // one.
    EXPECT_EQ(set.fd_array[0], 1u);
    EXPECT_EQ(set.fd_array[63], 64u);
}

TEST(FdSet, AddsEachHandleOnce) {
    Winsock::fd_set set;
    FD_ZERO(&set);
    FD_SET(7, &set);
    FD_SET(9, &set);
    // The repeat must leave the count at 2, or duplicates would use up the 64 slots.
    FD_SET(7, &set);
    EXPECT_EQ(set.fd_count, 2u);
}

TEST(FdSet, ClearKeepsTheOrderOfTheOthers) {
    struct Case {
        SOCKET removed;
        std::vector<SOCKET> left;
    };
    // Removes the first, a middle and the last handle, then one that was never added.
    const Case cases[] = {{10, {20, 30, 40}}, {20, {10, 30, 40}}, {40, {10, 20, 30}}, {99, {10, 20, 30, 40}}};
    for (const Case& c : cases) {
        Winsock::fd_set set;
        FD_ZERO(&set);
        for (SOCKET s : {10u, 20u, 30u, 40u}) FD_SET(s, &set);
        FD_CLR(c.removed, &set);
        // Compares the array itself, since membership alone would miss a reordering: filling the
        // gap with the last handle would turn {10,20,30,40} without 10 into {40,20,30}.
        EXPECT_EQ(std::vector<SOCKET>(set.fd_array, set.fd_array + set.fd_count), c.left) << c.removed;
        EXPECT_FALSE(FD_ISSET(c.removed, &set));
    }
}

TEST(FdSet, IsSetLooksOnlyAtTheCountedHandles) {
    Winsock::fd_set set;
    FD_ZERO(&set);
    set.fd_array[0] = 5;  // stale entry beyond the count
    EXPECT_EQ(__WSAFDIsSet(5, &set), 0);
    FD_SET(5, &set);
    EXPECT_NE(__WSAFDIsSet(5, &set), 0);
}

}  // namespace

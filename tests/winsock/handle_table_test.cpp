// The handle table behind the sockets: numbers that are never 0 or
// INVALID_SOCKET, never reused while open, and descriptors that outlive their
// handle while a call still uses them.
#include "platform/winsock/handle_table.h"

#include <gtest/gtest.h>

namespace {

using Winsock::HandleTable;

TEST(HandleTable, WrapsAroundPastZeroAndInvalidSocket) {
    HandleTable table(0xFFFFFFFEu);
    // -1 stands for "no descriptor": closing it does nothing.
    const auto a = table.Insert(-1);
    const auto b = table.Insert(-1);
    const auto c = table.Insert(-1);
    EXPECT_EQ(a, 0xFFFFFFFEu);
    EXPECT_EQ(b, 1u);  // skipped 0xFFFFFFFF and 0
    EXPECT_EQ(c, 2u);
}

TEST(HandleTable, FindFailsOnceRemovedButAHeldReferenceStays) {
    HandleTable table;
    const auto h = table.Insert(-1);
    auto held = table.Find(h);
    ASSERT_TRUE(held);
    auto removed = table.Remove(h);
    EXPECT_EQ(removed.get(), held.get());
    EXPECT_FALSE(table.Find(h));
    EXPECT_EQ(held->Fd(), -1);
}

}  // namespace

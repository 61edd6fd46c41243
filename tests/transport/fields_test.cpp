// Addresses from text and the fields decoded from a reply.
#include <gtest/gtest.h>

#include "Web/IPMANAGER/tcptransport/ip_address.h"
#include "Web/IPMANAGER/tcptransport/reply_fields.h"

namespace {

using Transport::TIPAddress;

TEST(IPAddress, FromTextReadsFourDottedNumbers) {
    struct Case {
        const char* text;
        unsigned char octets[4];
    };
    // Each number is cut to its low byte: 300 - 256 leaves 44, and -1 becomes 255.
    const Case cases[] = {
        {"10.0.0.1", {10, 0, 0, 1}},   {"300.1.2.3", {44, 1, 2, 3}},  // low 8 bits
        {"-1.2.3.4", {255, 2, 3, 4}},  {" 1. 2.3.4", {1, 2, 3, 4}},   // %d skips white space
        {"9.8.7.6junk", {9, 8, 7, 6}},                                // the rest is not looked at
    };
    for (const Case& c : cases) {
        TIPAddress a;
        a.FromText(c.text);
        unsigned char out[4];
        a.GetOctets(out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(c.octets, c.octets + 4))
            << c.text;
    }
}

TEST(IPAddress, FromTextLeavesTheAddressWhenNotFourNumbers) {
    // White space may stand before a number but not before a dot, so "1 .2.3.4" stops after the
    // first number while " 1. 2.3.4" above is accepted. "1.2.3." has all its dots but no fourth
    // number.
    for (const char* text : {"1.2.3", "", "a.b.c.d", "1.2.3.", "1..2.3.4", "1 .2.3.4"}) {
        TIPAddress a;
        a.SetFromHostOrder(0x01020304);
        a.FromText(text);
        EXPECT_EQ(a.ToHostOrder(), 0x01020304u) << text;
    }
}

TEST(IPAddress, HostOrderAndCopies) {
    TIPAddress a;
    a.FromText("10.0.0.1");
    EXPECT_EQ(a.ToHostOrder(), 10u * (1u << 24) + 1u);
    a.SetPort(8080);
    TIPAddress b;
    unsigned char* storage = b.octets;
    b = a;
    EXPECT_EQ(b.octets, storage);  // assignment copies into the existing storage
    EXPECT_EQ(b.ToHostOrder(), a.ToHostOrder());
    EXPECT_EQ(b.port, 8080);
    TIPAddress c(a);
    // Clearing the source after the copy shows that `c` has storage of its own; a shared pointer
    // to the octets would make it read 0 as well.
    a.Clear();
    EXPECT_EQ(c.ToHostOrder(), 10u * (1u << 24) + 1u);
    EXPECT_EQ(a.ToHostOrder(), 0u);
    EXPECT_EQ(a.port, 0);
}

TEST(ReplyFields, DecodesTheThreeKeys) {
    struct Case {
        const char* body;
        const char* command;
        std::vector<int> game;
        const char* online;
    };
    // A comma ends a value even when nothing stands before it, and what follows the last comma
    // counts only if it is not empty. So "4,,5" gives 4, 0, 5, while "4,5," gives just 4, 5 and
    // "," gives a single 0. In "7x" the number ends at the x.
    const Case cases[] = {
        {"SVCMD=[ACK]GAME={3,10,2}ONLINE={17}", "ACK", {3, 10, 2}, "17"},
        {"GAME={4,,5}", "", {4, 0, 5}, ""},
        {"GAME={4,5,}", "", {4, 5}, ""},
        {"GAME={}", "", {}, ""},
        {"GAME={-2, 7}", "", {-2, 7}, ""},
        {"GAME={,}", "", {0}, ""},
        {"ONLINE={12}GAME={1}", "", {1}, "12"},
        {"SVCMD=[POFF", "POFF", {}, ""},  // no closing bracket: to the end
        {"GAME={1,2", "", {1, 2}, ""},
        {"x SVCMD=[A] SVCMD=[B]", "A", {}, ""},  // the first occurrence
        {"GAME={7x,+3}", "", {7, 3}, ""},
        {"nothing here", "", {}, ""},
    };
    for (const Case& c : cases) {
        const Transport::ReplyFields f = Transport::DecodeReplyBody(c.body);
        EXPECT_EQ(f.command, c.command) << c.body;
        EXPECT_EQ(f.gameValues, c.game) << c.body;
        EXPECT_EQ(f.online, c.online) << c.body;
    }
}

TEST(ReplyFields, SplitsAtTheFirstBlankLine) {
    std::string header, body;
    // The four bytes of the first blank line go to neither part, and the second blank line stays
    // in the body.
    Transport::SplitReply("HTTP/1.0 200 OK\r\nA: b\r\n\r\nSVCMD=[X]\r\n\r\nmore", header, body);
    EXPECT_EQ(header, "HTTP/1.0 200 OK\r\nA: b");
    EXPECT_EQ(body, "SVCMD=[X]\r\n\r\nmore");
    // Both strings still hold the previous result, so this also checks that a reply without a
    // blank line empties the body instead of leaving the old one.
    Transport::SplitReply("HTTP/1.0 200 OK\r\nSVCMD=[X]", header, body);
    EXPECT_EQ(header, "HTTP/1.0 200 OK\r\nSVCMD=[X]");
    EXPECT_EQ(body, "");
}

}  // namespace

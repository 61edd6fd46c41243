// The edge's parts without sockets: which address a limit counts, the
// bounded per-address bookkeeping, and the bridge's reading of its upgrade
// and of a tunnelled request's head.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server/address_limits.h"
#include "server/request.h"
#include "server/web_bridge.h"

namespace mowra::server {
namespace {

using std::chrono::milliseconds;

TEST(LimitKey, CountsTheClientItself) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"127.0.0.2", "127.0.0.2"},
        {"127.0.0.1", ""},  // a local balancer or the operator's own: global limits only
        {"::1", ""},
        {"::ffff:127.0.0.1", ""},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:bbbb::7", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"192.0.2.1#00112233aabbccdd", "192.0.2.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(LimitKey(c.address), c.key) << c.address;
}

TEST(AddressLimits, ConnectionsAreCountedPerAddressAndFreed) {
    AddressLimitOptions options;
    options.connectionsPerAddress = 2;
    AddressLimits limits(options);
    EXPECT_TRUE(limits.OpenConnection("a"));
    EXPECT_TRUE(limits.OpenConnection("a"));
    EXPECT_FALSE(limits.OpenConnection("a"));
    EXPECT_TRUE(limits.OpenConnection("b"));
    // The refused third attempt must not have been counted. The count goes from 2 to 1 here, so
    // the next open fits; had the refusal raised it to 3, that open would fail.
    limits.CloseConnection("a");
    EXPECT_TRUE(limits.OpenConnection("a"));
    EXPECT_EQ(limits.ConnectionsOf("a"), 2u);
}

TEST(AddressLimits, RegistrationsComeInABurstThenAtTheRate) {
    AddressLimitOptions options;
    options.registrationBurst = 3;
    options.registrationsPerSecond = 2;
    AddressLimits limits(options);
    // Time is handed in rather than read inside, so the refill can be checked to the millisecond
    // without sleeping.
    const auto start = AddressLimits::Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limits.TakeRegistration("a", start)) << i;
    EXPECT_FALSE(limits.TakeRegistration("a", start));
    EXPECT_TRUE(limits.TakeRegistration("b", start)) << "another address has its own";
    // At 2 a second, 400 ms refill 0.8 of a registration, too little for one; at 600 ms it is 1.2.
    // The refusal in between must not throw away the part already refilled, or the last 200 ms
    // would bring only 0.4.
    EXPECT_FALSE(limits.TakeRegistration("a", start + milliseconds(400)));
    EXPECT_TRUE(limits.TakeRegistration("a", start + milliseconds(600)));
    // Refilled no further than the burst.
    int taken = 0;
    while (limits.TakeRegistration("a", start + std::chrono::hours(1))) ++taken;
    // An hour at 2 a second would be 7200 without the cap. The loop ends because its time stands
    // still, so nothing refills between calls.
    EXPECT_EQ(taken, 3);
}

TEST(AddressLimits, PlayerLimitCountsNamesAndRegistrationsUnderWay) {
    AddressLimitOptions options;
    options.playersPerAddress = 2;
    AddressLimits limits(options);
    limits.RegistrationStarted("a");
    limits.RegistrationDone("a", "ZELQ_1", true);
    // One name and nothing under way make 1 of 2. The registration started next brings it to 2
    // before its outcome is known, so parallel requests cannot slip past the limit together.
    EXPECT_FALSE(limits.AtPlayerLimit("a"));
    limits.RegistrationStarted("a");  // still under way: counts
    EXPECT_TRUE(limits.AtPlayerLimit("a"));
    // A failed registration gives back its place under way and leaves no name behind.
    limits.RegistrationDone("a", "ZELQ_2", false);
    EXPECT_FALSE(limits.AtPlayerLimit("a"));
    limits.RegistrationStarted("a");
    limits.RegistrationDone("a", "ZELQ_2", true);
    limits.RegistrationStarted("a");
    // Names are kept without duplicates; a client repeating its own registration must not use up a
    // second place.
    limits.RegistrationDone("a", "ZELQ_2", true);  // the same name again
    EXPECT_EQ(limits.NamesOf("a"), (std::vector<std::string>{"ZELQ_1", "ZELQ_2"}));
    EXPECT_TRUE(limits.AtPlayerLimit("a"));
    limits.KeepNames("a", {"ZELQ_2"});  // ZELQ_1 has left
    EXPECT_FALSE(limits.AtPlayerLimit("a"));
    EXPECT_EQ(limits.NamesOf("a"), (std::vector<std::string>{"ZELQ_2"}));
}

TEST(AddressLimits, ManyAddressesDoNotGrowTheTableAndOpenConnectionsAreKept) {
    AddressLimitOptions options;
    options.trackedAddresses = 64;
    options.connectionsPerAddress = 1;
    AddressLimits limits(options);
    // Opened before the flood, so this is the oldest entry when the table fills and the first to
    // go if age alone decided.
    ASSERT_TRUE(limits.OpenConnection("held"));
    const auto now = AddressLimits::Clock::now();
    for (int i = 0; i < 10000; ++i) {
        const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        limits.TakeRegistration(address, now);
        limits.RegistrationStarted(address);
        limits.RegistrationDone(address, "ZELQ_" + std::to_string(i), true);
        ASSERT_LE(limits.Tracked(), 64u) << i;
    }
    // The address with a connection open was never forgotten: its second is refused.
    EXPECT_EQ(limits.ConnectionsOf("held"), 1u);
    // With a limit of 1, a refusal here shows that the count itself survived, not just the entry.
    EXPECT_FALSE(limits.OpenConnection("held"));
}

TEST(BridgedConnections, EachIsClaimedOnceAndUnclaimedOnesExpire) {
    using boost::asio::ip::make_address;
    using boost::asio::ip::tcp;
    auto end = [](unsigned short port) { return tcp::endpoint(make_address("127.0.0.1"), port); };
    const auto t0 = BridgedConnections::Clock::now();
    BridgedConnections bridged;
    bridged.Add(end(40001), Sender{"192.0.2.1#aa", 7}, t0);
    const auto claimed = bridged.Claim(end(40001));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->address, "192.0.2.1#aa");
    EXPECT_EQ(claimed->order, 7u);
    // Claiming removes the entry, so an endpoint vouches for one connection only.
    EXPECT_FALSE(bridged.Claim(end(40001))) << "a second connection from that end is no page's";
    EXPECT_FALSE(bridged.Claim(end(40009)));

    bridged.Add(end(40002), Sender{"192.0.2.2", 1}, t0);
    bridged.Add(end(40003), Sender{"192.0.2.3", 1}, t0);
    bridged.Add(end(40003), Sender{"192.0.2.4", 2}, t0 + std::chrono::seconds(5));  // the port used again
    // Claim takes no time, and hardly any passes in the test, so it is this later Add that expires
    // old entries. An age of exactly kUnclaimedFor is already too old: 40002 goes, while the
    // second entry of 40003 is five seconds younger and stays.
    bridged.Add(end(40004), Sender{"192.0.2.5", 1}, t0 + BridgedConnections::kUnclaimedFor);
    EXPECT_FALSE(bridged.Claim(end(40002))) << "expired";
    const auto reused = bridged.Claim(end(40003));
    ASSERT_TRUE(reused) << "the newer entry of a port outlives the older one";
    EXPECT_EQ(reused->address, "192.0.2.4");
    // Only 40004 is left: 40001 and 40003 were claimed and 40002 expired.
    EXPECT_EQ(bridged.size(), 1u);
}

TEST(BridgeRequest, ReadsTheUpgradeAndThePageToken) {
    auto head = [](const std::string& target) {
        return "GET " + target +
               " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    };
    const std::string token(32, 'a');
    // No page parameter is fine, but an empty one is bad. The token ending in '%' has an accepted
    // length of 32, so its character is what refuses it. Repeating the same token is harmless; two
    // different ones are refused rather than one being picked.
    const struct {
        std::string target;
        bool badPage;
        std::string page;
    } cases[] = {
        {"/mowra/bridge", false, ""},
        {"/mowra/bridge?page=" + token, false, token},
        {"/mowra/bridge?x=1&page=" + token + "&y", false, token},
        {"/mowra/bridge?page=" + token + "&page=" + token, false, token},
        {"/mowra/bridge?page=short", true, ""},
        {"/mowra/bridge?page=", true, ""},
        {"/mowra/bridge?page=" + std::string(129, 'a'), true, ""},
        {"/mowra/bridge?page=" + std::string(31, 'a') + "%", true, ""},
        {"/mowra/bridge?page=" + token + "&page=" + std::string(32, 'b'), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const BridgeRequest upgrade = ReadBridgeRequest(head(c.target));
        // A bad token still reads as an upgrade, with badPage set and page empty, so a caller can
        // tell it from a request that is no WebSocket at all.
        EXPECT_TRUE(upgrade.upgrade);
        EXPECT_EQ(upgrade.badPage, c.badPage);
        EXPECT_EQ(upgrade.page, c.page);
    }
    EXPECT_FALSE(ReadBridgeRequest("GET /mowra/bridge HTTP/1.0\r\n\r\n").upgrade);
    // A head cut off in the middle must read as no upgrade.
    EXPECT_FALSE(ReadBridgeRequest("GET /mowra/bri").upgrade);
}

// The name is the address, '#' and a digest. LimitKey drops the part from '#' on, so pages of one
// address stay distinct as players but share its limits. Without a token the address stands alone.
TEST(BridgeRequest, APageIsNamedByADigestOfItsToken) {
    const std::string a = PageAddress("192.0.2.1", std::string(32, 'a'));
    EXPECT_EQ(a, PageAddress("192.0.2.1", std::string(32, 'a'))) << "the same in every process";
    EXPECT_NE(a, PageAddress("192.0.2.1", std::string(32, 'b')));
    EXPECT_EQ(a.rfind("192.0.2.1#", 0), 0u);
    EXPECT_EQ(a.find("aaaa"), std::string::npos) << "no token in the log";
    EXPECT_EQ(PageAddress("192.0.2.1", ""), "192.0.2.1");
}

TEST(ProxyHeaders, EveryBalancerHeaderIsSeenInAnySpelling) {
    // Each line passed in brings its own line end; an empty string leaves a head with Host alone.
    // The space after the version and the missing one after "HOST:" check that loose spelling does
    // not upset the scan.
    auto head = [](const std::string& lines) {
        return "GET /mowra/index.php?ver=092 HTTP/1.0 \r\nHOST:x\r\n" + lines + "\r\n";
    };
    for (const char* line : {"X-Real-IP: 1.2.3.4\r\n", "x-real-ip:1.2.3.4\r\n", "X-Mowra-Order: 7\r\n",
                             "X-Forwarded-For: 1.2.3.4\r\n", "X-Forwarded-Host: a\r\n", "Forwarded: for=1.2.3.4\r\n",
                             "X-Client-IP: 1.2.3.4\r\n", "True-Client-IP: 1.2.3.4\r\n"})
        EXPECT_TRUE(HasProxyHeader(head(line))) << line;
    // X-Real is only the start of a known name: header names must match as a whole.
    for (const char* line : {"", "User-Agent: Mowra(v092)\r\n", "Connection: Close\r\n", "X-Real: 1\r\n"})
        EXPECT_FALSE(HasProxyHeader(head(line))) << line;
    // The request line is no header, whatever its target says.
    EXPECT_FALSE(HasProxyHeader("GET /X-Real-IP:1 HTTP/1.0\r\n\r\n"));
}

TEST(ProxyHeaders, WhateverTheServerWouldReadAsABalancersWordIsSeen) {
    // The server reads X-Real-IP and X-Mowra-Order through its request
    // parser; a head it takes them from must be refused over the bridge.
    for (const char* head :
         {"GET / HTTP/1.0\r\nX-Real-IP: 192.0.2.1\r\n\r\n", "GET / HTTP/1.0\r\nx-mowra-order:\t12\r\n\r\n",
          "GET / HTTP/1.1\r\nHost: a\r\nX-REAL-IP:   192.0.2.1  \r\n\r\n"}) {
        const auto parsed = ParseRequestHead(head);
        ASSERT_TRUE(parsed) << head;
        // Checks the sample itself: unless the parser takes an address or an order from it, the
        // next check would prove nothing. The second head sets only the order, 12, hence the "or".
        EXPECT_TRUE(!parsed->realAddress.empty() || parsed->order != 0) << head;
        EXPECT_TRUE(HasProxyHeader(head)) << head;
    }
}

}  // namespace
}  // namespace mowra::server

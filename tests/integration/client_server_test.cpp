// Two players talk to the real game server through the game's own transport
// (mowra-client, one request per run): version check, registration, pairing,
// a move, the partner seeing it, and the partner leaving.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/support/child_server.h"

namespace {

// One request through the game's transport; the tool's single output line.
std::string Request(int port, const std::string& query) {
    mowra_test::ChildProcess::Options options;
    options.args = {"--server", "127.0.0.1:" + std::to_string(port), query};
    const mowra_test::ChildRun run = mowra_test::RunChild(MOWRA_CLIENT_BIN, options, std::chrono::seconds(20));
    std::string out = run.out + run.err;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string Field(const std::string& line, const std::string& name) {
    const auto at = line.find(name + "=");
    if (at == std::string::npos) return "<missing>";
    const auto start = at + name.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

TEST(ClientServer, TwoPlayersPairMoveAndLeave) {
    // A hold long enough that the first wait is still held when the second arrives.
    mowra::server::testing::ChildServer server(MOWRA_SERVER_BIN, {"--hold", "7"});
    ASSERT_TRUE(server.Running()) << "mowra-server did not start";
    const int port = server.ServerEndpoint().port;

    EXPECT_EQ(Field(Request(port, "ver=092"), "command"), "ACK");
    EXPECT_EQ(Field(Request(port, "ver=091"), "command"), "REJ");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_1&reg"), "command"), "ACK");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_2&reg"), "command"), "ACK");

    // Both wait at once: the one already waiting moves first.
    auto first = std::async(std::launch::async, [&] { return Request(port, "user=ZELQ_1&wait"); });
    // The second waits only once the server holds the first.
    ASSERT_TRUE(mowra::server::testing::WaitForHeldPolls(server.ServerEndpoint(), 1));
    const std::string second = Request(port, "user=ZELQ_2&wait");
    const std::string firstReply = first.get();
    EXPECT_EQ(Field(firstReply, "state"), "ReplyParsed");
    EXPECT_EQ(Field(firstReply, "command"), "YMOVE") << firstReply;
    EXPECT_EQ(Field(second, "command"), "ACK") << second;
    EXPECT_NE(Field(second, "online"), "<missing>");

    // Pit 2 holds 6 seeds: 3, 4, 5, the store, 7, 8 — the turn passes.
    EXPECT_EQ(Field(Request(port, "user=ZELQ_1&move=2"), "command"), "ACK");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_1&move=3"), "command"), "REJ");  // out of turn

    const std::string partnerNews = Request(port, "user=ZELQ_2&wait");
    EXPECT_EQ(Field(partnerNews, "command"), "ACK") << partnerNews;  // YMOVE only once it has shown it has its ACK
    EXPECT_EQ(Field(partnerNews, "game"), "2") << partnerNews;

    Request(port, "user=ZELQ_2&unreg");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_1&wait"), "command"), "POFF");
}

TEST(ClientServer, UnreachableServerFailsTheRequest) {
    // Nothing listens on port 1 of the loopback.
    const std::string reply = Request(1, "ver=092");
    EXPECT_EQ(Field(reply, "state"), "ReplyFailed") << reply;
}

}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "server/options.h"

namespace mowra::server {
namespace {

ParsedOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "mowra-server");
    return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(ServerOptions, DefaultsAndEveryOption) {
    const auto defaults = std::get<ServerOptions>(Parse({}));
    EXPECT_EQ(defaults.address, "0.0.0.0");
    EXPECT_EQ(defaults.port, 80);
    EXPECT_EQ(defaults.lobby.botAfter.count(), 0);
    EXPECT_EQ(defaults.botDepth, 3);

    const auto set = std::get<ServerOptions>(Parse({"--listen", "127.0.0.1:8080", "--hold", "0.25", "--silence", "7",
                                                    "--request-timeout", "2", "--max-players", "10",
                                                    "--max-connections", "20", "--bot-after", "1.5", "--bot-depth",
                                                    "5"}));
    EXPECT_EQ(set.address, "127.0.0.1");
    EXPECT_EQ(set.port, 8080);
    EXPECT_EQ(set.lobby.hold.count(), 250);
    EXPECT_EQ(set.lobby.silence.count(), 7000);
    EXPECT_EQ(set.requestTimeout.count(), 2000);
    EXPECT_EQ(set.lobby.maxPlayers, 10u);
    EXPECT_EQ(set.maxConnections, 20u);
    EXPECT_EQ(set.lobby.botAfter.count(), 1500);
    EXPECT_EQ(set.botDepth, 5);

    const auto v6 = std::get<ServerOptions>(Parse({"--listen", "[::1]:0"}));
    EXPECT_EQ(v6.address, "::1");
    EXPECT_EQ(v6.port, 0);
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"--hold", "1", "--help"})));
}

TEST(ServerOptions, BadValuesAreNamedInTheMessage) {
    const std::vector<std::vector<const char*>> bad = {
        {"--listen", "127.0.0.1"},      {"--listen", "localhost:80"}, {"--listen", "1.2.3.4:65536"},
        {"--listen", "1.2.3.4:-1"},     {"--hold", "0"},              {"--hold", "-1"},
        {"--hold", "abc"},              {"--hold", "nan"},            {"--hold", "1e9"},
        {"--silence", "0.0001"},        {"--bot-after", "-2"},        {"--bot-depth", "0"},
        {"--bot-depth", "14"},          {"--max-players", "0"},       {"--max-connections", "1x"},
        {"--hold"},                     {"--frobnicate", "1"},        {"stray"},
        {"--hold", "10", "--silence", "5"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        const ParsedOptions parsed = Parse(args);
        ASSERT_TRUE(std::holds_alternative<OptionError>(parsed));
        EXPECT_FALSE(std::get<OptionError>(parsed).message.empty());
    }
    EXPECT_NE(std::get<OptionError>(Parse({"--hold", "abc"})).message.find("--hold"), std::string::npos);
}

}  // namespace
}  // namespace mowra::server

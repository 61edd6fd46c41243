/*
 * Checks the server's command line at two levels. Parse hands argument lists to the option parser
 * inside the test process, where the resulting fields or the failure can be looked at; RunServer
 * starts the real program and keeps its exit status and the first line of each output stream. The
 * status tells the outcomes apart: 0 for help and version, 2 for a refused command line, 1 for a
 * store that cannot be used. Password files are written to the test directory and removed by the
 * test that made them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/options.h"
#include "tests/support/child_process.h"

namespace mowra::server {
namespace {

// Takes the list by value, so that it can put a program name in front, where argv[0] stands.
// Unlike the argv of main, the array has no null pointer at its end, so the parser has to stop by
// the count.
Result<ParsedOptions> Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "mowra-server");
    return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(ServerOptions, DefaultsAndEveryOption) {
    // std::get throws if the result holds a request for help or the version instead of options,
    // which fails the test.
    const auto defaults = std::get<ServerOptions>(*Parse({}));
    EXPECT_EQ(defaults.address, "0.0.0.0");
    EXPECT_EQ(defaults.port, 80);
    EXPECT_EQ(defaults.lobby.botAfter.count(), 0);
    EXPECT_EQ(defaults.botDepth, 3);
    EXPECT_FALSE(defaults.trustProxy);
    EXPECT_EQ(defaults.lobby.turnLimit.count(), 180000);
    EXPECT_EQ(defaults.lobby.botLease.count(), 15000);
    EXPECT_EQ(defaults.lobby.clientLinesPerSecond, 10);
    EXPECT_TRUE(defaults.storePasswordFile.empty());

    // Seconds go in with fractions and come out as whole milliseconds: 0.25 reads back as 250 and
    // 1.5 as 1500. The values also have to agree with one another: hold and prompt window add up
    // to 1.75 seconds, below the client's 10-second tick, and the silence of 7 seconds is longer
    // than the hold.
    const auto set = std::get<ServerOptions>(*Parse({"--listen",
                                                     "127.0.0.1:8080",
                                                     "--hold",
                                                     "0.25",
                                                     "--silence",
                                                     "7",
                                                     "--request-timeout",
                                                     "2",
                                                     "--max-players",
                                                     "10",
                                                     "--max-connections",
                                                     "20",
                                                     "--bot-after",
                                                     "1.5",
                                                     "--bot-depth",
                                                     "5",
                                                     "--prompt-window",
                                                     "1.5",
                                                     "--trust-proxy",
                                                     "--bot-lease",
                                                     "2.5",
                                                     "--balancer",
                                                     "10.0.0.7"}));
    EXPECT_EQ(set.address, "127.0.0.1");
    EXPECT_EQ(set.port, 8080);
    EXPECT_EQ(set.lobby.hold.count(), 250);
    EXPECT_EQ(set.lobby.silence.count(), 7000);
    EXPECT_EQ(set.requestTimeout.count(), 2000);
    EXPECT_EQ(set.lobby.maxPlayers, 10u);
    EXPECT_EQ(set.maxConnections, 20u);
    EXPECT_EQ(set.lobby.botAfter.count(), 1500);
    EXPECT_EQ(set.botDepth, 5);
    EXPECT_EQ(set.lobby.promptWindow.count(), 1500);
    EXPECT_TRUE(set.trustProxy);
    EXPECT_EQ(set.lobby.botLease.count(), 2500);
    EXPECT_EQ(set.balancers, std::vector<std::string>{"10.0.0.7"});

    const std::string passwordFile = ::testing::TempDir() + "options_test_password";
    // The temporary stream writes and closes the file within this statement, so the text is in
    // place before the options are parsed. The options keep the path and not the password.
    std::ofstream(passwordFile) << "secret\n";
    // Zero is a legal value for --turn-limit and --log-rate, whereas --hold, --prompt-window and
    // --bot-lease refuse it.
    const auto redis = std::get<ServerOptions>(
        *Parse({"--store", "redis://127.0.0.1:6379/2", "--store-password-file", passwordFile.c_str(), "--store-user",
                "mowra", "--turn-limit", "0", "--log-rate", "0"}));
    EXPECT_EQ(redis.storePasswordFile, passwordFile);
    EXPECT_EQ(redis.storeUser, "mowra");
    EXPECT_EQ(redis.lobby.turnLimit.count(), 0);
    EXPECT_EQ(redis.lobby.clientLinesPerSecond, 0);
    std::remove(passwordFile.c_str());

    // The limits per client address: sound defaults, each settable.
    EXPECT_EQ(defaults.addressLimits.connectionsPerAddress, 64u);
    EXPECT_EQ(defaults.addressLimits.playersPerAddress, 8u);
    // Exact comparison of doubles works here because 2 and 5 have exact binary forms.
    EXPECT_EQ(defaults.addressLimits.registrationsPerSecond, 2.0);
    EXPECT_EQ(defaults.addressLimits.registrationBurst, 4u);
    const auto limits =
        std::get<ServerOptions>(*Parse({"--connections-per-address", "3", "--players-per-address", "2",
                                        "--registrations-per-second", "5", "--registration-burst", "9"}));
    EXPECT_EQ(limits.addressLimits.connectionsPerAddress, 3u);
    EXPECT_EQ(limits.addressLimits.playersPerAddress, 2u);
    EXPECT_EQ(limits.addressLimits.registrationsPerSecond, 5.0);
    EXPECT_EQ(limits.addressLimits.registrationBurst, 9u);

    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // are gone from the stored address. Port 0 is accepted.
    const auto v6 = std::get<ServerOptions>(*Parse({"--listen", "[::1]:0"}));
    EXPECT_EQ(v6.address, "::1");
    EXPECT_EQ(v6.port, 0);
    // --help wins over a valid option before it, and --version wins over an unknown option behind
    // it, which would be refused on its own.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(*Parse({"--hold", "1", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(*Parse({"--version", "--frobnicate"})));
}

TEST(ServerOptions, BadValuesAreNamedInTheMessage) {
    // The rows mix text that is no number, values just outside a range and options that are legal
    // alone but not together. 65536 is one above the highest port and 14 one above the deepest
    // search; 0.0001 seconds is less than a millisecond, the unit kept. A hold of 6 with a prompt
    // window of 4 reaches exactly 10 seconds and is still refused, so that bound is strict.
    const std::vector<std::vector<const char*>> bad = {
        {"--listen", "127.0.0.1"},
        {"--listen", "localhost:80"},
        {"--listen", "1.2.3.4:65536"},
        {"--listen", "1.2.3.4:-1"},
        {"--hold", "0"},
        {"--hold", "-1"},
        {"--hold", "abc"},
        {"--hold", "nan"},
        {"--hold", "1e9"},
        {"--silence", "0.0001"},
        {"--bot-after", "-2"},
        {"--bot-depth", "0"},
        {"--bot-depth", "14"},
        {"--max-players", "0"},
        {"--max-connections", "1x"},
        {"--hold"},
        {"--frobnicate", "1"},
        {"stray"},
        {"--hold", "10", "--silence", "5"},
        {"--prompt-window", "0"},
        {"--hold", "6", "--prompt-window", "4"},
        {"--frobnicate"},
        {"-x"},
        {"--connections-per-address", "0"},
        {"--players-per-address", "x"},
        {"--registrations-per-second", "0"},
        {"--registration-burst", "1000001"},
        {"--turn-limit", "-1"},
        {"--log-rate", "x"},
        {"--bot-lease", "0"},
        {"--balancer", "nginx.local"},
        {"--store-password-file", "/nonexistent/password"},
        {"--store", "redis://127.0.0.1:6379", "--store-user", "a b"},
        // A password goes with Redis only, and never as a value of its own.
        {"--store-user", "mowra"},
        {"--store-password", "secret"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        const Result<ParsedOptions> parsed = Parse(args);
        // Asserted and not just expected, because the next line reads the failure, which a
        // successful parse does not have.
        ASSERT_FALSE(parsed.Ok());
        EXPECT_FALSE(parsed.Failure().message.empty());
    }
    EXPECT_NE(Parse({"--hold", "abc"}).Failure().message.find("--hold"), std::string::npos);
    // A password in the store's address is refused without being repeated.
    const std::string inUrl = Parse({"--store", "redis://:s3cret@127.0.0.1:6379"}).Failure().message;
    EXPECT_EQ(inUrl.find("s3cret"), std::string::npos) << inUrl;
    // The refusal has to name the option that does take a password, so that the user knows how to
    // go on.
    EXPECT_NE(inUrl.find("--store-password-file"), std::string::npos) << inUrl;
}

// The program itself: exit status and the first line it writes.
struct ProgramRun {
    // No exit status is negative, so a run that was not filled in cannot pass for a finished one.
    int status = -1;
    std::string out;  // first line of standard output
    std::string err;  // first line of standard error
};

// Without a newline, find gives npos and substr returns the whole text; empty text stays empty,
// which is how the tests see a silent stream.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Splits the line at white space and knows no quoting, so an argument with a space in it, such as
// a temporary path, would arrive as two.
ProgramRun RunServer(const std::string& args) {
    mowra_test::ChildProcess::Options options;
    std::istringstream words(args);
    for (std::string word; words >> word;) options.args.push_back(word);
    const mowra_test::ChildRun child = mowra_test::RunChild(MOWRA_SERVER_BIN, options, std::chrono::seconds(30));
    return {child.status, FirstLine(child.out), FirstLine(child.err)};
}

TEST(ServerProgram, HelpVersionAndRefusedOptions) {
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    };
    // Each row expects text on one stream and an empty first line on the other. The last row gives
    // no --hold, so the default hold is added to the 9 seconds: the check looks at the final
    // values and not just at the options given.
    const Case cases[] = {
        {"--help", 0, "usage: mowra-server [options]", ""},
        {"-h", 0, "usage: mowra-server [options]", ""},
        {"--version", 0, "mowra-server v0.92", ""},
        {"--frobnicate", 2, "", "mowra-server: unknown option '--frobnicate'"},
        {"--frobnicate 1", 2, "", "mowra-server: unknown option '--frobnicate'"},
        {"--hold", 2, "", "mowra-server: option --hold needs a value"},
        {"--hold abc", 2, "", "mowra-server: bad value 'abc' for --hold: expected seconds, more than 0"},
        {"--bot-depth 0", 2, "", "mowra-server: --bot-depth: expected a whole number from 1 to 13, got '0'"},
        {"stray", 2, "", "mowra-server: unexpected argument 'stray'"},
        {"--listen 127.0.0.1:1 --prompt-window 9", 2, "",
         "mowra-server: --hold plus --prompt-window must stay under the client's 10-second tick, or a client "
         "repeating lost polls could pass for one that has its pairing answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = RunServer(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A store that cannot be used ends the server with status 1 and says why,
// without the pointer to the help: the command line itself was good.
TEST(ServerProgram, AStoreThatCannotBeUsedEndsWithStatus1) {
    // The text on the second line shows that only the first line counts as the password.
    const std::string emptyPassword = ::testing::TempDir() + "options_test_empty_password";
    std::ofstream(emptyPassword) << "\nsecond line\n";
    struct Case {
        std::string args;
        std::string err;
    };
    // The first two rows name the same store as the third but fail over the password, so that
    // check comes before connecting. The second holds only if the program sees no
    // MOWRA_REDIS_PASSWORD, the third only if nothing listens on port 1. The third message also
    // shows database 0 filled in where the address names none.
    const Case cases[] = {
        {"--store redis://127.0.0.1:1 --store-password-file " + emptyPassword,
         "mowra-server: the store password file " + emptyPassword + " has an empty first line"},
        {"--store redis://127.0.0.1:1 --store-user mowra",
         "mowra-server: --store-user mowra needs a password (--store-password-file, or MOWRA_REDIS_PASSWORD)"},
        {"--store redis://127.0.0.1:1", "mowra-server: cannot connect to redis://127.0.0.1:1/0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = RunServer(c.args);
        EXPECT_EQ(run.status, 1);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // The connection error ends in a reason that can differ between systems.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    std::remove(emptyPassword.c_str());
}

}  // namespace
}  // namespace mowra::server

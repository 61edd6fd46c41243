// Attacks on the server's store and log, each against the real mowra-server
// program as a child process (on its own redis-server where the store
// matters): Redis dropping its clients under load, Redis as operators run it
// (a password, an eviction policy, several databases, several processes),
// clients flooding the log, a mover who never moves. Every test is bounded in
// requests and time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/child_server.h"
#include "tests/support/child_process.h"
#include "tests/server/loopback_client.h"
#include "tests/server/redis_process.h"
#include "tests/support/wait_until.h"

namespace mowra::server::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The child's exit status when it has ended (not reaped: ChildServer does
// that), -1 while it runs.
int ExitStatusIfEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// The program run to its end (one that refuses to start): its exit status and
// what it wrote to standard error. Bounded: killed after 15 s.
struct Ended {
    int status = -1;
    std::string log;
};
Ended RunToEnd(std::vector<std::string> args) {
    args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
    mowra_test::ChildProcess::Options options;
    options.args = std::move(args);
    const mowra_test::ChildRun run = mowra_test::RunChild(MOWRA_SERVER_BIN, options, std::chrono::seconds(15));
    return {run.status, run.err};
}

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(::getpid());
    std::ofstream(path) << text;
    return path;
}

std::string CommandLineOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PairedGameNames {
    std::string first, second;
};

// Clients as fast as the server answers, each with names of its own: some
// register, poll, move and leave; the others send moves for names the server
// does not know (transactions that read and write nothing, whose last command
// is sent without waiting for its reply).
class Load {
public:
    Load(const Endpoint& endpoint, int players, int strangers) {
        for (int c = 0; c < players + strangers; ++c)
            threads_.emplace_back([this, endpoint, c, stranger = c >= players] {
                for (int round = 0; !stop_; ++round) {
                    const std::string user = "user=ZELQ_" + std::to_string(900000 + c * 10000 + round % 10000);
                    static const std::vector<std::string> kPlayer = {"&reg", "&wait", "&move=2", "&unreg"};
                    static const std::vector<std::string> kStranger = {"&move=3"};
                    for (const std::string& what : stranger ? kStranger : kPlayer) {
                        const ParsedReply reply = Query(endpoint, user + what, milliseconds(4000));
                        (reply.received ? answered_ : unanswered_)++;
                    }
                }
            });
    }
    ~Load() { Stop(); }
    void Stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    long Answered() const { return answered_; }
    long Unanswered() const { return unanswered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> answered_{0}, unanswered_{0};
    std::vector<std::thread> threads_;
};

// An honest player registering and leaving now and then while an attack
// runs: how long its requests take (recorded, not asserted).
class LatencyProbe {
public:
    explicit LatencyProbe(const Endpoint& endpoint)
        : thread_([this, endpoint] {
              for (int i = 0; !stop_; ++i) {
                  const Clock::time_point start = Clock::now();
                  Query(endpoint, std::string("user=ZELQ_4242") + (i % 2 ? "&unreg" : "&reg"), milliseconds(4000));
                  ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                  std::this_thread::sleep_for(milliseconds(20));
              }
          }) {}
    ~LatencyProbe() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // "p50 / p99 / max ms (n)", once stopped.
    std::string Figures() {
        Stop();
        if (ms_.empty()) return "none";
        std::sort(ms_.begin(), ms_.end());
        auto at = [&](double q) { return ms_[std::min(ms_.size() - 1, static_cast<std::size_t>(q * ms_.size()))]; };
        char text[96];
        std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f ms (%zu)", at(0.5), at(0.99), ms_.back(), ms_.size());
        return text;
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<double> ms_;
    std::thread thread_;
};

// 20 s of kills under load: the one long case here. MOWRA_REDIS_KILL_SECONDS
// sets another length (bench/server/redis_kills.sh, the long form).
int KillSeconds() {
    const char* text = std::getenv("MOWRA_REDIS_KILL_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

TEST(HostileStore, RedisDroppingItsClientsUnderLoadCostsNoProcessAndNoHeldPoll) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    // The first mover of the game below neither polls nor moves until the
    // end: neither silence nor (in a long run) the turn limit may end its
    // game meanwhile.
    const int seconds = KillSeconds();
    std::vector<std::string> args = {"--store", redis.Url(), "--hold", "0.3", "--silence", "3600"};
    if (seconds > 120) args.insert(args.end(), {"--turn-limit", "0"});
    ChildServer server(MOWRA_SERVER_BIN, args);
    ASSERT_TRUE(server.Running());
    const Endpoint endpoint = server.ServerEndpoint();

    // Held polls of one player in a game, all through the kills: each must be
    // answered (its hold ends, or the partner's move wakes it).
    const PairedGameNames game{"user=ZELQ_501", "user=ZELQ_502"};
    ASSERT_EQ(Query(endpoint, game.first + "&reg").command, "ACK");
    ASSERT_EQ(Query(endpoint, game.second + "&reg").command, "ACK");
    std::thread firstWait([&] { Query(endpoint, game.first + "&wait"); });
    ASSERT_TRUE(mowra_test::WaitUntil([&] { return server.Status("waits_held") == 1; }));
    ASSERT_EQ(Query(endpoint, game.second + "&wait").command, "ACK");
    firstWait.join();

    const long rssBefore = ResidentKiB(server.Pid());
    Load load(endpoint, 4, 8);
    LatencyProbe probe(endpoint);
    std::atomic<bool> stop{false};
    std::atomic<long> held{0}, heldAnswered{0};
    std::thread poller([&] {
        while (!stop) {
            ++held;
            if (Query(endpoint, game.second + "&wait", milliseconds(4000)).received) ++heldAnswered;
        }
    });
    int kills = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && ExitStatusIfEnded(server.Pid()) < 0) {
        std::this_thread::sleep_for(milliseconds(200));
        redis.Command({"CLIENT", "KILL", "TYPE", "normal"});
        // Now and then the wake channel's connection too.
        if (++kills % 5 == 0) redis.Command({"CLIENT", "KILL", "TYPE", "pubsub"});
    }
    const int status = ExitStatusIfEnded(server.Pid());
    const long rssAfter = status < 0 ? ResidentKiB(server.Pid()) : -1;
    stop = true;
    poller.join();
    const std::string latency = probe.Figures();
    load.Stop();

    RecordProperty("kills", kills);
    RecordProperty("registration_latency", latency);
    RecordProperty("rss_before_kib", std::to_string(rssBefore));
    RecordProperty("rss_after_kib", std::to_string(rssAfter));
    RecordProperty("answered", std::to_string(load.Answered()));
    RecordProperty("unanswered", std::to_string(load.Unanswered()));
    RecordProperty("held_polls", std::to_string(held.load()));
    RecordProperty("held_polls_answered", std::to_string(heldAnswered.load()));
    ASSERT_EQ(status, -1) << "the server ended with status " << status << " after " << kills << " kills";
    EXPECT_GE(kills, 4 * seconds) << "a kill every 200 ms, or not much slower";
    EXPECT_GT(load.Answered(), 20 * load.Unanswered())
        << load.Answered() << " answered, " << load.Unanswered() << " closed unanswered";
    // A held poll costs no more than the one transaction that met the kill.
    EXPECT_GE(heldAnswered.load() * 10, held.load() * 9) << heldAnswered.load() << " of " << held.load();
    // And afterwards the game goes on: the first mover's move is taken.
    EXPECT_EQ(Query(endpoint, "ver=092").command, "ACK");
    const ParsedReply move = Query(endpoint, game.first + "&move=2");
    EXPECT_TRUE(move.command == "ACK" || move.command == "YMOVE") << move.raw;
}

TEST(HostileStore, RedisWithAPasswordIsReachedOnlyWithIt) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    const std::string userPassword = "Uq7-acl-secret-41";
    const std::string password = "Zr8-requirepass-secret-93";
    ASSERT_EQ(redis.Command({"ACL", "SETUSER", "mowra", "on", ">" + userPassword, "~*", "&*", "+@all"}), "OK");
    ASSERT_EQ(redis.Command({"CONFIG", "SET", "requirepass", password}), "OK");

    // Without it: refused at start, with what to do, rather than a server
    // that closes every request.
    const Ended without = RunToEnd({"--store", redis.Url()});
    EXPECT_EQ(without.status, 1) << without.log;
    EXPECT_NE(without.log.find("NOAUTH"), std::string::npos) << without.log;
    EXPECT_NE(without.log.find("--store-password-file"), std::string::npos) << without.log;

    const Ended wrong = RunToEnd({"--store", redis.Url(), "--store-password-file", WriteFile("wrong_pw", "not-it\n")});
    EXPECT_EQ(wrong.status, 1) << wrong.log;
    EXPECT_NE(wrong.log.find("WRONGPASS"), std::string::npos) << wrong.log;
    EXPECT_EQ(wrong.log.find("not-it"), std::string::npos) << "the password was logged: " << wrong.log;

    // From a file (its first line), from the environment, and for an ACL user.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool fromEnvironment;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"file", {"--store-password-file", WriteFile("pw", password + "\nsecond line\n")}, false, password},
        {"environment", {}, true, password},
        {"ACL user",
         {"--store-user", "mowra", "--store-password-file", WriteFile("user_pw", userPassword)},
         false,
         userPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fromEnvironment) ::setenv("MOWRA_REDIS_PASSWORD", password.c_str(), 1);
        std::vector<std::string> args = {"--store", redis.Url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildServer server(MOWRA_SERVER_BIN, args);
        ::unsetenv("MOWRA_REDIS_PASSWORD");
        ASSERT_TRUE(server.Running()) << server.LogText();
        EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_11&reg").command, "ACK");
        EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_11&unreg").command, "ACK");
        EXPECT_EQ(server.LogText().find(c.secret), std::string::npos) << "the password was logged";
        EXPECT_EQ(CommandLineOf(server.Pid()).find(c.secret), std::string::npos);
    }
}

TEST(HostileStore, ARedisThatWouldEvictIsRefusedAtStart) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    ASSERT_EQ(redis.Command({"CONFIG", "SET", "maxmemory-policy", "allkeys-lru"}), "OK");
    const Ended ended = RunToEnd({"--store", redis.Url()});
    EXPECT_EQ(ended.status, 1) << ended.log;
    EXPECT_NE(ended.log.find("maxmemory-policy allkeys-lru"), std::string::npos) << ended.log;
    EXPECT_NE(ended.log.find("noeviction"), std::string::npos) << ended.log;
}

TEST(HostileStore, RedisErrorRepliesAreLoggedWithTheirText) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    ChildServer server(MOWRA_SERVER_BIN, {"--store", redis.Url()});
    ASSERT_TRUE(server.Running());
    // Full, and refusing writes: every write is answered with an error.
    ASSERT_EQ(redis.Command({"CONFIG", "SET", "maxmemory", "1"}), "OK");
    EXPECT_FALSE(Query(server.ServerEndpoint(), "user=ZELQ_21&reg").received)
        << "closed unanswered: the client repeats it";
    ASSERT_EQ(redis.Command({"CONFIG", "SET", "maxmemory", "0"}), "OK");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_21&reg").command, "ACK");
    EXPECT_TRUE(server.LogSays("store: redis: OOM command not allowed")) << server.LogText();
}

TEST(HostileStore, NamesTheServerDoesNotKnowLeaveBoundedKeysInRedis) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    ChildServer server(MOWRA_SERVER_BIN, {"--store", redis.Url()});
    ASSERT_TRUE(server.Running());
    // The first poll of a name the server does not know is refused, the next
    // says the partner left: the memory it takes is what is bounded.
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_1&wait").command, "REJ");
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_1&wait").command, "POFF");
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = t; i < 3000; i += 4)
                Query(server.ServerEndpoint(), "user=ZELQ_" + std::to_string(100000 + i) + "&wait");
        });
    for (auto& sender : senders) sender.join();
    const long keys = std::atol(redis.Command({"DBSIZE"}).c_str());
    const std::string memory = redis.Command({"INFO", "memory"});
    const std::size_t used = memory.find("used_memory:");
    if (used != std::string::npos)
        RecordProperty("redis_used_memory", memory.substr(used + 12, memory.find('\r', used) - used - 12));
    const long remembered = std::atol(redis.Command({"HLEN", "mowra:gone:answers"}).c_str());
    RecordProperty("redis_keys", std::to_string(keys));
    EXPECT_LT(keys, 20) << "one key per unknown name";
    EXPECT_LE(remembered, 1024);
    EXPECT_GE(remembered, 1000) << "the newest are remembered";
    EXPECT_EQ(std::atol(redis.Command({"ZCARD", "mowra:gone"}).c_str()), remembered);
    // The newest names still get their second answer.
    EXPECT_EQ(Query(server.ServerEndpoint(), "user=ZELQ_102999&wait").command, "POFF");
}

// A server whose numbers of players and held polls are read from /status.
bool HeldPolls(ChildServer& server, long count) {
    return mowra_test::WaitUntil([&] { return server.Status("waits_held") == count; });
}

TEST(HostileStore, TwoDatabasesOfOneRedisDoNotWakeEachOther) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    ChildServer zero(MOWRA_SERVER_BIN, {"--store", redis.Url() + "/0", "--hold", "4"});
    ChildServer one(MOWRA_SERVER_BIN, {"--store", redis.Url() + "/1", "--hold", "4"});
    ASSERT_TRUE(zero.Running());
    ASSERT_TRUE(one.Running());
    // In database 1, ZELQ_7 moves first in a game, its poll held.
    const std::string name = "user=ZELQ_7";
    ASSERT_EQ(Query(one.ServerEndpoint(), name + "&reg").command, "ACK");
    ASSERT_EQ(Query(one.ServerEndpoint(), "user=ZELQ_8&reg").command, "ACK");
    std::thread pairing([&] { EXPECT_EQ(Query(one.ServerEndpoint(), name + "&wait").command, "YMOVE"); });
    ASSERT_TRUE(HeldPolls(one, 1));
    ASSERT_EQ(Query(one.ServerEndpoint(), "user=ZELQ_8&wait").command, "ACK");
    pairing.join();
    ParsedReply held;
    Clock::time_point heldAnswered;
    std::thread holder([&] {
        held = Query(one.ServerEndpoint(), name + "&wait");
        heldAnswered = Clock::now();
    });
    ASSERT_TRUE(HeldPolls(one, 1));

    // In database 0 another player of the same name gives up a held poll for
    // a newer request: that release is for database 0's processes only.
    ASSERT_EQ(Query(zero.ServerEndpoint(), name + "&reg").command, "ACK");
    for (int i = 0; i < 3; ++i) Query(zero.ServerEndpoint(), name + "&move=1");
    std::thread given([&] { Query(zero.ServerEndpoint(), name + "&wait"); });
    ASSERT_TRUE(HeldPolls(zero, 1));
    Query(zero.ServerEndpoint(), name + "&move=1");
    given.join();
    const Clock::time_point released = Clock::now();

    holder.join();
    EXPECT_LT(released, heldAnswered) << "the release came while the poll was held";
    EXPECT_EQ(held.command, "YMOVE") << "database 1's held poll was released by database 0's player";
}

TEST(HostileStore, ThePlayerLimitHoldsAcrossProcesses) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    constexpr int kLimit = 20;
    ChildServer a(MOWRA_SERVER_BIN, {"--store", redis.Url(), "--max-players", std::to_string(kLimit)});
    ChildServer b(MOWRA_SERVER_BIN, {"--store", redis.Url(), "--max-players", std::to_string(kLimit)});
    ASSERT_TRUE(a.Running());
    ASSERT_TRUE(b.Running());
    long most = 0;
    for (int round = 0; round < 5; ++round) {
        // Forty newcomers at once, half at each process.
        std::vector<std::thread> newcomers;
        std::atomic<int> accepted{0};
        for (int i = 0; i < 40; ++i)
            newcomers.emplace_back([&, i] {
                const Endpoint& at = i % 2 ? a.ServerEndpoint() : b.ServerEndpoint();
                const std::string user = "user=ZELQ_" + std::to_string(round * 100 + i);
                if (Query(at, user + "&reg").command == "ACK") ++accepted;
            });
        for (auto& n : newcomers) n.join();
        const long online = std::atol(redis.Command({"SCARD", "mowra:players"}).c_str());
        most = std::max(most, online);
        EXPECT_EQ(online, kLimit) << "round " << round;
        EXPECT_EQ(accepted, kLimit) << "round " << round;
        for (int i = 0; i < 40; ++i)
            Query(a.ServerEndpoint(), "user=ZELQ_" + std::to_string(round * 100 + i) + "&unreg");
    }
    RecordProperty("most_online", std::to_string(most));
}

// The store a test runs on, and the Redis it needs.
struct StoreCase {
    const char* name;
    bool redis;
};
class OnEachStore : public ::testing::TestWithParam<StoreCase> {
protected:
    std::vector<std::string> StoreArgs() {
        if (!GetParam().redis) return {"--store", "memory"};
        redis_ = std::make_unique<RedisProcess>();
        EXPECT_TRUE(redis_->Running());
        return {"--store", redis_->Url()};
    }
    std::unique_ptr<RedisProcess> redis_;
};
INSTANTIATE_TEST_SUITE_P(Stores, OnEachStore, ::testing::Values(StoreCase{"Memory", false}, StoreCase{"Redis", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Client-driven lines are capped at 10 a second: about 1 KB a second, whatever
// the clients send. The bound allows 5 KB for each second of flood.
TEST_P(OnEachStore, AFloodOfPlayersGrowsTheLogByABoundedAmount) {
    const int seconds = GetParam().redis ? 3 : 10;
    std::vector<std::string> args = StoreArgs();
    // Every player gets the computer as partner at once: registered, game
    // started, a move, the computer's, abandoned, left.
    args.insert(args.end(), {"--bot-after", "0.001", "--bot-depth", "1"});
    ChildServer server(MOWRA_SERVER_BIN, args);
    ASSERT_TRUE(server.Running());
    const std::size_t before = server.LogText().size();
    const long rssBefore = ResidentKiB(server.Pid());
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                const std::string user = "user=ZELQ_" + std::to_string(t * 1000000 + i);
                for (const char* what : {"&reg", "&wait", "&move=2", "&unreg"}) {
                    Query(server.ServerEndpoint(), user + what, milliseconds(3000));
                    ++requests;
                }
            }
        });
    LatencyProbe probe(server.ServerEndpoint());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::string latency = probe.Figures();
    const long rssAfter = ResidentKiB(server.Pid());
    stop = true;
    for (auto& f : flooders) f.join();
    // The count of lines not shown comes once their second is over.
    std::this_thread::sleep_for(milliseconds(1600));
    const std::string log = server.LogText();
    const std::size_t grown = log.size() - before;
    RecordProperty("requests", std::to_string(requests.load()));
    RecordProperty("log_bytes", std::to_string(grown));
    RecordProperty("registration_latency", latency);
    RecordProperty("rss_before_kib", std::to_string(rssBefore));
    RecordProperty("rss_after_kib", std::to_string(rssAfter));
    EXPECT_GT(requests.load(), 400L * seconds) << "the flood was too slow to show anything";
    EXPECT_LT(grown, 5000u * static_cast<unsigned>(seconds)) << requests.load() << " requests";
    EXPECT_NE(log.find("client lines in the last second not shown"), std::string::npos);
    EXPECT_NE(log.find("game 1 started"), std::string::npos) << "the first lines are shown";
}

// The browser build's bridge logs what goes wrong with a page's connection:
// those lines are a client's doing too, and share the limit.
TEST(HostileStore, AFloodOfBrokenBridgeHandshakesGrowsTheLogByABoundedAmount) {
    const std::string site = ::testing::TempDir() + "mowra_site_" + std::to_string(::getpid());
    std::filesystem::create_directories(site);
    std::ofstream(site + "/index.html") << "<!doctype html>";
    ChildServer server(MOWRA_SERVER_BIN, {"--store", "memory", "--web", site});
    ASSERT_TRUE(server.Running());
    const std::size_t before = server.LogText().size();
    constexpr int kSeconds = 3;
    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 4; ++t)
        flooders.emplace_back([&] {
            while (!stop) {
                // An upgrade without its key: the handshake fails.
                Exchange(server.ServerEndpoint(),
                         "GET /mowra/bridge HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                         milliseconds(2000));
                ++requests;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    stop = true;
    for (auto& f : flooders) f.join();
    std::this_thread::sleep_for(milliseconds(1600));
    const std::string log = server.LogText();
    const std::size_t grown = log.size() - before;
    RecordProperty("requests", std::to_string(requests.load()));
    RecordProperty("log_bytes", std::to_string(grown));
    std::filesystem::remove_all(site);
    EXPECT_NE(log.find("bridge: "), std::string::npos) << "the first lines are shown";
    EXPECT_GT(requests.load(), 300L * kSeconds);
    EXPECT_LT(grown, 5000u * kSeconds) << requests.load() << " handshakes";
}

// Polls until the answer is one that ends the game for its client (POFF or
// GOVER), or `limit` passes; the last word and when it came.
struct GameEnd {
    std::string word;
    Clock::time_point at;
};
GameEnd PollUntilTheEnd(const Endpoint& endpoint, const std::string& user, std::chrono::seconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    GameEnd end;
    while (Clock::now() < deadline) {
        end.word = Query(endpoint, user + "&wait", milliseconds(5000)).command;
        end.at = Clock::now();
        if (end.word == "POFF" || end.word == "GOVER") break;
    }
    return end;
}

// A mover who keeps polling but never moves: with Redis, its requests and its
// partner's go to two processes.
TEST_P(OnEachStore, AMoverWhoNeverMovesLosesTheGameAtTheTurnLimit) {
    std::vector<std::string> args = StoreArgs();
    args.insert(args.end(), {"--turn-limit", "2", "--hold", "0.5"});
    ChildServer first(MOWRA_SERVER_BIN, args);
    ASSERT_TRUE(first.Running());
    std::unique_ptr<ChildServer> secondProcess;
    if (GetParam().redis) secondProcess = std::make_unique<ChildServer>(MOWRA_SERVER_BIN, args);
    ChildServer& second = secondProcess ? *secondProcess : first;
    ASSERT_TRUE(second.Running());

    const std::string a = "user=ZELQ_31", b = "user=ZELQ_32";
    ASSERT_EQ(Query(first.ServerEndpoint(), a + "&reg").command, "ACK");
    ASSERT_EQ(Query(second.ServerEndpoint(), b + "&reg").command, "ACK");
    std::thread pairing([&] { EXPECT_EQ(Query(first.ServerEndpoint(), a + "&wait").command, "YMOVE"); });
    ASSERT_TRUE(HeldPolls(first, 1));
    ASSERT_EQ(Query(second.ServerEndpoint(), b + "&wait").command, "ACK");
    pairing.join();
    // The first mover moves in time (the move is played, the turn passes);
    // the second never does.
    std::this_thread::sleep_for(milliseconds(1000));
    // The turn starts when the move is played: after it was sent.
    const Clock::time_point moved = Clock::now();
    ASSERT_EQ(Query(first.ServerEndpoint(), a + "&move=1").command, "ACK");

    GameEnd partner, mover;
    std::thread partnerPolls([&] { partner = PollUntilTheEnd(first.ServerEndpoint(), a, std::chrono::seconds(8)); });
    mover = PollUntilTheEnd(second.ServerEndpoint(), b, std::chrono::seconds(8));
    partnerPolls.join();
    EXPECT_EQ(partner.word, "POFF") << "the partner is told 'Partner left'";
    EXPECT_EQ(mover.word, "GOVER") << "the mover's game is over";
    const auto after = [&](const GameEnd& end) {
        return std::chrono::duration_cast<milliseconds>(end.at - moved).count();
    };
    RecordProperty("partner_told_after_ms", std::to_string(after(partner)));
    EXPECT_GE(after(partner), 1990) << "not before the limit";
    EXPECT_GE(after(mover), 1990);
    EXPECT_LT(after(partner), 4500) << "within a hold of the limit";
    // A move sent afterwards is not played.
    EXPECT_EQ(Query(second.ServerEndpoint(), b + "&move=8").command, "REJ");
    EXPECT_EQ(Query(first.ServerEndpoint(), a + "&wait").command, "POFF");
}

}  // namespace
}  // namespace mowra::server::testing

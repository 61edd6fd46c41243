// Three mowra-server processes on one redis-server behind nginx: whole games
// between model clients whose requests spread over the processes, clean and
// lossy; then with a process killed and started again every 1.5 s, and with
// one restart of redis-server itself (AOF, appendfsync always).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "tests/server/cluster.h"
#include "tests/server/fault_harness.h"
#include "tests/server/whole_games.h"
#include "tests/support/wait_until.h"

namespace mowra::server::testing {
namespace {

using mowra_test::WaitUntil;
using std::chrono::milliseconds;

Cluster::Settings ThreeProcesses() {
    Cluster::Settings settings;
    settings.serverArgs = HarnessServerArgs();
    settings.serverArgs.push_back("--trust-proxy");
    settings.redis.appendOnly = true;
    settings.redis.appendFsync = "always";
    return settings;
}

void PrintRow(const HarnessRun& run, const HarnessFigures& figures) {
    std::printf("%s\n%s\n", TableHeader().c_str(), FormatRow(run, figures).c_str());
    for (const std::string& problem : figures.problems) std::printf("  %s\n", problem.c_str());
}

// How many processes took part: each logs the lines of what it handled.
int ProcessesThatPlayed(const std::vector<std::string>& log) {
    int processes = 0;
    std::string current;
    for (const std::string& line : log) {
        if (line.rfind("listening on ", 0) == 0) current = line;
        if (!current.empty() && line.find(" plays ") != std::string::npos) {
            ++processes;
            current.clear();
        }
    }
    return processes;
}

class ClusterRuns : public ::testing::TestWithParam<HarnessRun> {};

TEST_P(ClusterRuns, GamesStayWholeWithRequestsSpreadOverThreeProcesses) {
    Cluster cluster(ThreeProcesses());
    ASSERT_TRUE(cluster.Running());
    const HarnessRun& run = GetParam();
    const HarnessFigures figures = RunGamesAt(
        cluster.ServerEndpoint(), [&] { return cluster.Log(); }, run, std::chrono::seconds(60));
    PrintRow(run, figures);
    ExpectWholeGamesThatAgree(run, figures);
    EXPECT_EQ(ProcessesThatPlayed(cluster.Log()), 3) << "every process took moves";
}

// Lossy: the fault harness's rates. Through three processes a poll that its
// client gave up for a move can be taken after that move (nginx's order
// header tells the server which came first).
INSTANTIATE_TEST_SUITE_P(Rates, ClusterRuns,
                         ::testing::Values(LossRow("clean", 0, 0, 0, 0, 8, 21),
                                           LossRow("+ held waits cut 5", 0.15, 0.05, 0.10, 0.05, 8, 22),
                                           LossRow("waits 30 cut 10", 0, 0, 0.30, 0.10, 8, 23)),
                         [](const auto& row) {
                             return std::string(row.param.seed == 21 ? "Clean" : "Lossy") +
                                    std::to_string(row.param.seed);
                         });

// Runs `fault` every `period` until stopped.
class Every {
public:
    Every(milliseconds period, std::function<bool()> fault)
        : thread_([this, period, fault = std::move(fault)] {
              std::unique_lock lock(mutex_);
              while (!stopped_.wait_for(lock, period, [this] { return stop_; })) {
                  lock.unlock();
                  if (fault()) ++times_;
                  lock.lock();
              }
          }) {}
    ~Every() { Stop(); }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    int Times() const { return times_; }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::atomic<int> times_{0};
    std::thread thread_;
};

int LinesWith(const std::vector<std::string>& log, const std::string& part) {
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Plays `run` on the cluster while `faults` strike; the log (in `log`) is
// read once the games are over and the faults have stopped.
void PlayWholeGames(Cluster& cluster, Every& faults, const HarnessRun& run, std::chrono::seconds budget,
                    std::vector<std::string>& log) {
    const HarnessFigures figures = RunGamesAt(
        cluster.ServerEndpoint(),
        [&] {
            faults.Stop();
            log = cluster.Log();
            return log;
        },
        run, budget);
    PrintRow(run, figures);
    ExpectWholeGamesThatAgree(run, figures);
}

// The suite's short form; bench/server/chaos.sh runs it long
// (MOWRA_CHAOS_GAMES games, their time budget grown to match).
int ChaosGames() {
    const char* games = std::getenv("MOWRA_CHAOS_GAMES");
    const int n = games ? std::atoi(games) : 0;
    return n > 0 ? std::min(n, 2000) : 16;
}

TEST(ClusterChaos, AProcessKilledEveryFewSecondsLosesNoGame) {
    Cluster::Settings settings = ThreeProcesses();
    // A move's answer waits a moment after the store took the move; the
    // killer strikes then, so that the move reaches another process again.
    settings.serverArgs.insert(settings.serverArgs.end(), {"--move-answer-delay", "0.02"});
    Cluster cluster(settings);
    ASSERT_TRUE(cluster.Running());
    const HarnessRun run = LossRow("kill -9 every 1.5 s", 0, 0, 0, 0, ChaosGames(), 31);
    int next = 0;
    std::atomic<int> betweenCommitAndAnswer{0};
    Every killer(milliseconds(1500), [&] {
        bool afterMove = false;
        const bool restarted = cluster.KillAfterNextMove(next++ % cluster.Processes(), milliseconds(1000), afterMove);
        if (afterMove) ++betweenCommitAndAnswer;
        return restarted;
    });
    std::vector<std::string> log;
    PlayWholeGames(cluster, killer, run, std::chrono::seconds(120 + run.games / 4), log);
    const int resends = LinesWith(log, "again (its answer was lost)");
    std::printf(
        "processes killed and started again: %d, %d of them between a move's commit and its answer; "
        "moves sent again: %d\n",
        killer.Times(), betweenCommitAndAnswer.load(), resends);
    EXPECT_GE(killer.Times(), 2) << "the games outlasted a few kills";
    EXPECT_GT(betweenCommitAndAnswer, 0) << "no kill fell between a move's commit and its answer";
    EXPECT_GT(resends, 0) << "a move whose process died before answering reached another process again";
}

// redis-server dies the moment it has committed a move, before the process
// that sent the commit has the reply: only what the AOF holds survives, and
// the move must be neither lost nor played twice. Killed with SIGKILL, Redis
// keeps what it wrote before answering with `appendfsync everysec` too (only
// a crash of the machine loses that second). Polls without news write
// nothing it logs; whatever it then forgets must not break a game.
class ClusterRedisRestart : public ::testing::TestWithParam<const char*> {};

TEST_P(ClusterRedisRestart, ARedisRestartLosesNoAcceptedMove) {
    Cluster::Settings settings = ThreeProcesses();
    settings.cutCommits = true;
    settings.redis.appendFsync = GetParam();
    Cluster cluster(settings);
    ASSERT_TRUE(cluster.Running());
    const HarnessRun run = LossRow("redis kill -9, restart", 0, 0, 0, 0, 16, 41);
    bool restarted = false;
    Every restart(milliseconds(2000), [&] {
        if (restarted) return false;
        cluster.Cutter().Arm();  // the cutter stops redis-server with SIGKILL
        if (!WaitUntil([&] { return cluster.Cutter().Cuts() == 1; }, std::chrono::seconds(10))) return false;
        restarted = cluster.Redis().Start();
        return restarted;
    });
    std::vector<std::string> log;
    PlayWholeGames(cluster, restart, run, std::chrono::seconds(120), log);
    const int resends = LinesWith(log, "again (its answer was lost)");
    std::printf("moves sent again: %d\n", resends);
    EXPECT_EQ(cluster.Cutter().Cuts(), 1) << "a move's commit sent, its reply lost";
    EXPECT_GT(resends, 0) << "the move whose reply was lost came again, and was known";
    EXPECT_EQ(restart.Times(), 1);
}

INSTANTIATE_TEST_SUITE_P(Fsync, ClusterRedisRestart, ::testing::Values("always", "everysec"),
                         [](const auto& row) { return std::string(row.param); });

// A restarted nginx counts its connections from 1 again; the order it gives
// requests goes on all the same, so a move sent right after is played.
TEST(ClusterNginx, AMoveSentRightAfterAnNginxRestartIsPlayed) {
    Cluster cluster(ThreeProcesses());
    ASSERT_TRUE(cluster.Running());
    const Endpoint& front = cluster.ServerEndpoint();
    // Enough connections that the players' requests are numbered well above 1.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Exchange(front, "GET /status HTTP/1.0\r\n\r\n").status, 200);
    const std::string a = "user=ZELQ_1", b = "user=ZELQ_2";
    ASSERT_EQ(Query(front, a + "&reg").command, "ACK");
    ASSERT_EQ(Query(front, b + "&reg").command, "ACK");
    auto pairing = std::async(std::launch::async, [&] { return Query(front, a + "&wait"); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            return cluster.Redis().Command({"GET", "mowra:pairing"}) == "ZELQ_1";
        },
        std::chrono::seconds(10), milliseconds(5)));
    ASSERT_EQ(Query(front, b + "&wait").command, "ACK");
    ASSERT_EQ(pairing.get().command, "YMOVE") << "a moves first";

    ASSERT_TRUE(cluster.RestartNginx());
    const ParsedReply move = Query(front, a + "&move=2");
    EXPECT_EQ(move.command, "ACK") << "played: the turn passes to b";
    EXPECT_EQ(move.game, std::vector<int>{2});
    for (const std::string& line : cluster.Log())
        EXPECT_EQ(line.find("older than one already handled"), std::string::npos) << line;
}

// What a poll without news costs Redis: nothing written to its append-only
// file (so no fsync under `appendfsync always`), while a move is written.
TEST(RedisWrites, APollWithoutNewsLogsNothingAndAMoveIsLogged) {
    RedisProcess redis(RedisProcess::Settings{true, "always"});
    ASSERT_TRUE(redis.Running());
    ChildServer server(MOWRA_SERVER_BIN, {"--store", redis.Url(), "--hold", "0.05", "--silence", "60"});
    ASSERT_TRUE(server.Running());
    const std::string a = "user=ZELQ_1", b = "user=ZELQ_2";
    ASSERT_EQ(Query(server.ServerEndpoint(), a + "&reg").command, "ACK");
    ASSERT_EQ(Query(server.ServerEndpoint(), b + "&reg").command, "ACK");
    auto pairing = std::async(std::launch::async, [&] { return Query(server.ServerEndpoint(), a + "&wait"); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            return redis.Command({"GET", "mowra:pairing"}) == "ZELQ_1";
        },
        std::chrono::seconds(10), milliseconds(5)));
    ASSERT_EQ(Query(server.ServerEndpoint(), b + "&wait").command, "ACK");
    ASSERT_EQ(pairing.get().command, "YMOVE");
    ASSERT_EQ(Query(server.ServerEndpoint(), a + "&move=2").command, "ACK");
    // The first poll after a move marks the next move as new: written.
    ASSERT_EQ(Query(server.ServerEndpoint(), a + "&wait").command, "ACK");

    auto logged = [&] {
        const std::string info = redis.Command({"INFO", "persistence"});
        const std::size_t at = info.find("aof_current_size:");
        return at == std::string::npos ? -1L : std::atol(info.c_str() + at + 17);
    };
    const long before = logged();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 20; ++i) {
        const ParsedReply poll = Query(server.ServerEndpoint(), a + "&wait");
        ASSERT_EQ(poll.command, "ACK");
        ASSERT_EQ(poll.game, std::vector<int>{2}) << "no news: b is to move";
    }
    EXPECT_EQ(logged(), before) << "20 polls without news logged nothing";
    EXPECT_EQ(Query(server.ServerEndpoint(), b + "&move=8").game.size(), 2u) << "b's move played";
    EXPECT_GT(logged(), before) << "a move is logged";
}

// The process thinking for the computer dies: once its lease has run out,
// another process takes the turn over and the game goes on.
TEST(ClusterChaos, AComputerTurnLeftByAKilledProcessIsTakenOver) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    // The first thinks far longer than the lease; the second at once.
    // A short lease: the test waits for it to run out.
    const std::vector<std::string> common = {"--store", redis.Url(), "--bot-after", "0.2",
                                             "--hold",  "1",         "--bot-lease", "2"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    ChildServer thinker(MOWRA_SERVER_BIN, with({"--bot-depth", "13"}));
    ChildServer other(MOWRA_SERVER_BIN, with({"--bot-depth", "1"}));
    ASSERT_TRUE(thinker.Running() && other.Running());

    const std::string me = "user=ZELQ_1";
    ASSERT_EQ(Query(thinker.ServerEndpoint(), me + "&reg").command, "ACK");
    ASSERT_EQ(Query(thinker.ServerEndpoint(), me + "&wait").command, "YMOVE")
        << "the computer as partner, I move first";
    ASSERT_EQ(Query(thinker.ServerEndpoint(), me + "&move=5").command, "ACK");  // the turn passes

    // The thinker holds the computer's lease.
    const std::string thinkerId = ":" + std::to_string(thinker.Pid()) + " ";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return redis.Command({"GET", "mowra:g:1"}).find(thinkerId) != std::string::npos;
        },
        std::chrono::seconds(60), milliseconds(10)));
    thinker.Process().Signal(SIGKILL);

    ParsedReply reply;
    WaitUntil(
        [&] {
            reply = Query(other.ServerEndpoint(), me + "&wait");
            return reply.game.size() >= 2;
        },
        std::chrono::seconds(60), milliseconds(0));
    ASSERT_GE(reply.game.size(), 2u) << "the computer moved";
    EXPECT_EQ(reply.command, "YMOVE");
    EXPECT_TRUE(other.LogSays("the computer's turn is taken over from")) << other.LogText();
}

// A client gives a held poll up for its next request, which a balancer may
// send to another process: that process tells the one holding the poll,
// which answers it (WPAIR, so that its connection ends) long before its hold
// would have ended.
TEST(ClusterRelease, APollHeldOnOneProcessIsReleasedByTheNextRequestOnAnother) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    const std::vector<std::string> args = {"--store", redis.Url(), "--hold", "6", "--silence", "60"};
    ChildServer holding(MOWRA_SERVER_BIN, args);
    ChildServer other(MOWRA_SERVER_BIN, args);
    ASSERT_TRUE(holding.Running() && other.Running());

    const std::string a = "user=ZELQ_1", b = "user=ZELQ_2";
    ASSERT_EQ(Query(holding.ServerEndpoint(), a + "&reg").command, "ACK");
    ASSERT_EQ(Query(holding.ServerEndpoint(), b + "&reg").command, "ACK");
    auto pairing = std::async(std::launch::async, [&] { return Query(holding.ServerEndpoint(), a + "&wait"); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            return redis.Command({"GET", "mowra:pairing"}) == "ZELQ_1";
        },
        std::chrono::seconds(10), milliseconds(5)))
        << "a pairing";
    ASSERT_EQ(Query(holding.ServerEndpoint(), b + "&wait").command, "ACK");
    ASSERT_EQ(pairing.get().command, "YMOVE");
    ASSERT_EQ(Query(holding.ServerEndpoint(), a + "&move=2").command, "ACK") << "the turn passes to b";

    // a's poll has no news while b is to move: held for 6 s.
    auto held = std::async(std::launch::async, [&] { return Query(holding.ServerEndpoint(), a + "&wait"); });
    ASSERT_TRUE(
        WaitUntil([&] { return holding.Status("waits_held") == 1; }, std::chrono::seconds(10), milliseconds(5)));
    EXPECT_EQ(Query(other.ServerEndpoint(), a + "&move=3").command, "REJ") << "not a's turn";
    ASSERT_EQ(held.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "still held";
    EXPECT_EQ(held.get().command, "WPAIR");
}

}  // namespace
}  // namespace mowra::server::testing

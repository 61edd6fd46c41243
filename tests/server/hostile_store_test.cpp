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

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/child_server.h"
#include "tests/server/loopback_client.h"
#include "tests/server/redis_process.h"
#include "tests/wait_until.h"

namespace mowra::server::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The child's exit status when it has ended (not reaped: ChildServer does
// that), -1 while it runs.
int ExitStatusIfEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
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
    long answered() const { return answered_; }
    long unanswered() const { return unanswered_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> answered_{0}, unanswered_{0};
    std::vector<std::thread> threads_;
};

// The figure: 20 s of kills under load. The one long case here.
TEST(HostileStore, RedisDroppingItsClientsUnderLoadCostsNoProcessAndNoHeldPoll) {
    RedisProcess redis;
    ASSERT_TRUE(redis.Running());
    ChildServer server(MOWRA_SERVER_BIN, {"--store", redis.Url(), "--hold", "0.3"});
    ASSERT_TRUE(server.Running());
    const Endpoint endpoint = server.endpoint();

    // Held polls of one player in a game, all through the kills: each must be
    // answered (its hold ends, or the partner's move wakes it).
    const PairedGameNames game{"user=ZELQ_501", "user=ZELQ_502"};
    ASSERT_EQ(Query(endpoint, game.first + "&reg").command, "ACK");
    ASSERT_EQ(Query(endpoint, game.second + "&reg").command, "ACK");
    std::thread firstWait([&] { Query(endpoint, game.first + "&wait"); });
    ASSERT_TRUE(mowra_test::WaitUntil([&] { return server.Status("waits_held") == 1; }));
    ASSERT_EQ(Query(endpoint, game.second + "&wait").command, "ACK");
    firstWait.join();

    const long rssBefore = ResidentKiB(server.pid());
    Load load(endpoint, 4, 8);
    std::atomic<bool> stop{false};
    std::atomic<long> held{0}, heldAnswered{0};
    std::thread poller([&] {
        while (!stop) {
            ++held;
            if (Query(endpoint, game.second + "&wait", milliseconds(4000)).received) ++heldAnswered;
        }
    });
    int kills = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && ExitStatusIfEnded(server.pid()) < 0) {
        std::this_thread::sleep_for(milliseconds(200));
        redis.Command({"CLIENT", "KILL", "TYPE", "normal"});
        // Now and then the wake channel's connection too.
        if (++kills % 5 == 0) redis.Command({"CLIENT", "KILL", "TYPE", "pubsub"});
    }
    const int status = ExitStatusIfEnded(server.pid());
    const long rssAfter = status < 0 ? ResidentKiB(server.pid()) : -1;
    stop = true;
    poller.join();
    load.Stop();

    RecordProperty("kills", kills);
    RecordProperty("rss_before_kib", std::to_string(rssBefore));
    RecordProperty("rss_after_kib", std::to_string(rssAfter));
    RecordProperty("answered", std::to_string(load.answered()));
    RecordProperty("unanswered", std::to_string(load.unanswered()));
    RecordProperty("held_polls", std::to_string(held.load()));
    RecordProperty("held_polls_answered", std::to_string(heldAnswered.load()));
    ASSERT_EQ(status, -1) << "the server ended with status " << status << " after " << kills << " kills";
    EXPECT_GE(kills, 80);
    EXPECT_GT(load.answered(), 20 * load.unanswered())
        << load.answered() << " answered, " << load.unanswered() << " closed unanswered";
    // A held poll costs no more than the one transaction that met the kill.
    EXPECT_GE(heldAnswered.load() * 10, held.load() * 9) << heldAnswered.load() << " of " << held.load();
    // And afterwards the game goes on: the first mover's move is taken.
    EXPECT_EQ(Query(endpoint, "ver=092").command, "ACK");
    const ParsedReply move = Query(endpoint, game.first + "&move=2");
    EXPECT_TRUE(move.command == "ACK" || move.command == "YMOVE") << move.raw;
}

}  // namespace
}  // namespace mowra::server::testing

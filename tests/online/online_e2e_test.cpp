// Online play end to end: the real game, headless, against the real game
// server on loopback, the device's port mapping sending the game's
// connections for the build's server address to the test's server. A player
// who plays a whole game taps blindly, every left row in turn with a shot
// before each tap, and stops touching once the server's log says the game is
// over: a tap held across the last move would end the result screen before
// any shot saw it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mowra_config.h"
#include "tests/e2e/expected_screens.h"
#include "tests/e2e/run_program.h"
#include "tests/online/live_player.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/transport/script_server.h"

namespace {

using namespace std::chrono_literals;

// Engine coordinates of the online menu item and the exit button.
constexpr int kOnlineX = 55, kOnlineY = 215;
constexpr int kExitX = 225, kExitY = 305;
// A point on each left row, x = 5: inside the pit's hit area and outside
// every menu item, so that taps after the game changes nothing in the menu.
constexpr int kRowTapY[6] = {34, 90, 135, 180, 225, 270};

// A whole game takes a few hundred blind taps at most: on a loaded machine
// the server's answers take longer against the game's faster clock.
constexpr int kMostTaps = 360;

// The game's clock runs this many times faster: moves, waits and the
// protocol's tick; the server's own time-outs stay real.
constexpr int kSpeed = 5;

std::string Wait(int ms) { return "wait " + std::to_string(ms) + "\n"; }

class OnlineE2E : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "mowra_online_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
        port_ = transport_test::ScriptServer::ClosedPort();
    }
    void TearDown() override {
        StopServer();
        // MOWRA_KEEP_SHOTS=1 keeps the shots and logs of a passing test to look at.
        if (!HasFailure() && std::getenv("MOWRA_KEEP_SHOTS") == nullptr) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Kept to the end of the process, like the game's own pictures.
    static ExpectedScreens& Screens() {
        static ExpectedScreens& screens = *new ExpectedScreens;
        return screens;
    }

    // mowra-server on 127.0.0.1:port_; its log goes to the test's folder
    // when it stops.
    void StartServer(const std::vector<std::string>& options = {}) {
        mowra_test::ChildProcess::Options child;
        child.args = {"--listen", "127.0.0.1:" + std::to_string(port_)};
        child.args.insert(child.args.end(), options.begin(), options.end());
        child.deathSignal = SIGTERM;  // it ends with the test
        server_ = std::make_unique<mowra_test::ChildProcess>(MOWRA_SERVER_BINARY, child);
        ASSERT_TRUE(server_->Started());
        ASSERT_TRUE(WaitForLog("listening on")) << ServerLog();
    }
    void StopServer() {
        if (!server_) return;
        server_->Stop(SIGTERM);
        std::ofstream(dir_ + "/server.log") << ServerLog();
        server_.reset();
    }
    std::string ServerLog() const { return server_ ? server_->Errors() : ""; }
    bool WaitForLog(const std::string& text) const { return server_ && server_->WaitForErrors(text, 10s); }

    std::string ShotPath(const std::string& name) const { return dir_ + "/" + name + ".png"; }
    // Waits for the game to take a shot: on a loaded machine the game reaches
    // a point of its script later than any fixed time would allow for.
    bool WaitForShot(const std::string& name) const {
        return mowra_test::WaitUntil([&] { return access(ShotPath(name).c_str(), F_OK) == 0; }, 30s, 10ms);
    }
    std::string Shot(const std::string& name) const { return "shot " + ShotPath(name) + "\n"; }

    // From the menu into the online match. The player's name on the server
    // is the device's uptime in ms at that moment: two processes started
    // together must enter at different times, or the server sees one player.
    static std::string Online(int afterMs = 1500) { return Wait(afterMs) + TapAt(kOnlineX, kOnlineY); }
    // The final stores that the server's log reports, once it does. Read
    // without std::regex: the players' threads call it at once, and the
    // library's lazily filled locale tables race there.
    bool FinalStores(int& first, int& second) const {
        const std::string log = ServerLog();
        const std::size_t at = log.find(" over: ");
        if (at == std::string::npos) return false;
        char firstName[64], secondName[64];
        return std::sscanf(log.c_str() + at, " over: %63s %d, %63s %d", firstName, &first, secondName, &second) == 4;
    }

    // Which way round a player's result screen showed the logged stores.
    enum class Seen { Nothing, AsLogged, Mirrored };
    struct Drive {
        Seen result = Seen::Nothing;
        std::string problem;  // empty when the result screen was seen
    };

    // One player through a whole online game: into the match, blind taps
    // until the game is over, then only shots until the result screen shows.
    Drive PlayToTheEnd(LivePlayer& player, const std::string& name, int enterAfterMs) const {
        if (!player.Connect()) return {Seen::Nothing, name + ": the game never read its script"};
        player.Send(Online(enterAfterMs));
        RgbImage shot;
        int first = 0, second = 0;
        for (int n = 0; !FinalStores(first, second); ++n) {
            if (n == kMostTaps)
                return {Seen::Nothing, name + ": the game was not over after " + std::to_string(n) + " taps"};
            if (!player.Shoot(ShotPath(name + "_" + std::to_string(n)), shot))
                return {Seen::Nothing, name + ": the game wrote no shot " + std::to_string(n)};
            if (FinalStores(first, second)) break;
            player.Send(TapAt(5, kRowTapY[n % 6]) + Wait(1500));
        }
        RgbImage asLogged, mirrored;
        {
            // The expected screens are drawn by one game object: one player at a time.
            std::lock_guard lock(screensMutex_);
            asLogged = Screens().Result(first, second);
            mirrored = Screens().Result(second, first);
        }
        // The last moves reach a player with the answer to its poll, which the
        // server may hold for a few real seconds.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            player.Send(Wait(500));
            if (!player.Shoot(ShotPath(name + "_end"), shot)) break;
            if (DifferingPixels(shot, asLogged) == 0) return {Seen::AsLogged, ""};
            if (DifferingPixels(shot, mirrored) == 0) return {Seen::Mirrored, ""};
        }
        return {Seen::Nothing, name + ": no result screen showed " + std::to_string(first) + " and " +
                                   std::to_string(second) + " within 60 s (last shot " + name + "_end)"};
    }

    // Runs the game on a live player: `drive` writes its script.
    template <typename Driver>
    std::pair<ProgramResult, Drive> Live(const std::string& name, Driver drive) {
        LivePlayer player(dir_ + "/" + name + ".fifo");
        auto game = std::async(std::launch::async, [&] { return Run(player.Path()); });
        Drive driven = drive(player);
        player.Close();
        return {game.get(), driven};
    }

    // Runs the game on `script`; the device's network sends the build's
    // server address to the test's port.
    ProgramResult Play(const std::string& name, const std::string& script, int speed = kSpeed) {
        const std::string path = dir_ + "/" + name + ".txt";
        std::ofstream(path) << script << "close\n";
        return Run(path, speed);
    }
    ProgramResult Run(const std::string& scriptPath, int speed = kSpeed) const {
        const std::string map = std::string("MOWRA_NET_MAP=") + MOWRA_SERVER_ADDRESS + ":" +
                                std::to_string(MOWRA_SERVER_PORT) + "=127.0.0.1:" + std::to_string(port_);
        return RunProgram(MOWRA_GAME_BINARY,
                          {"MOWRA_VIDEO=headless", "MOWRA_PIXEL_FORMAT=888", "MOWRA_SPEED=" + std::to_string(speed),
                           "MOWRA_SCRIPT=" + scriptPath, map},
                          300000);
    }

    bool ReadShot(const std::string& name, RgbImage& image) const {
        std::string error;
        return ReadPng(dir_ + "/" + name + ".png", image, error);
    }
    // How much of `picture` the shot shows at (x, y). A shot that was never
    // written fails the test and compares false with every bound.
    double Shows(const std::string& shot, const CSurface& picture, int x, int y) const {
        RgbImage image;
        if (!ReadShot(shot, image)) {
            ADD_FAILURE() << "no shot " << shot;
            return std::numeric_limits<double>::quiet_NaN();
        }
        return Coverage(image, picture, x, y);
    }
    std::string dir_;
    mutable std::mutex screensMutex_;
    std::uint16_t port_ = 0;
    std::unique_ptr<mowra_test::ChildProcess> server_;
};

void ExpectRanToTheEnd(const ProgramResult& r, const char* who) {
    EXPECT_TRUE(r.finished) << who;
    EXPECT_EQ(r.exitStatus, 0) << who << ": " << r.standardError;
}

// A drawn game shows the same result screen either way round, so it cannot
// show which store a player sees first: such a game is played again.
constexpr int kMostGamesForADecision = 3;

TEST_F(OnlineE2E, TwoPlayersPlayAWholeGameAndBothSeeTheSameResult) {
    int p = 0, q = 0;
    Drive a, b;
    for (int game = 0; game < kMostGamesForADecision && p == q; ++game) {
        StopServer();
        StartServer();
        auto first = std::async(std::launch::async,
                                [&] { return Live("a", [&](LivePlayer& pl) { return PlayToTheEnd(pl, "a", 1500); }); });
        const auto second = Live("b", [&](LivePlayer& pl) { return PlayToTheEnd(pl, "b", 2300); });
        const auto firstRun = first.get();
        ExpectRanToTheEnd(firstRun.first, "a");
        ExpectRanToTheEnd(second.first, "b");
        a = firstRun.second;
        b = second.second;
        ASSERT_EQ(a.problem, "") << ServerLog();
        ASSERT_EQ(b.problem, "") << ServerLog();
        ASSERT_TRUE(FinalStores(p, q));
        EXPECT_EQ(p + q, 72);
    }
    ASSERT_NE(p, q) << kMostGamesForADecision << " drawn games in a row";
    // Each result screen shows its own store first: mirrored, as the log says.
    EXPECT_NE(a.result, b.result) << "both showed " << p << " and " << q << " the same way round";
}

TEST_F(OnlineE2E, AGameAgainstTheServersComputerPartnerIsPlayedToItsEnd) {
    int p = 0, q = 0;
    Drive a;
    for (int game = 0; game < kMostGamesForADecision && p == q; ++game) {
        StopServer();
        StartServer({"--bot-after", "1"});
        const auto [run, driven] = Live("a", [&](LivePlayer& pl) { return PlayToTheEnd(pl, "a", 1500); });
        ExpectRanToTheEnd(run, "a");
        a = driven;
        ASSERT_EQ(a.problem, "") << ServerLog();
        ASSERT_TRUE(FinalStores(p, q));
    }
    ASSERT_NE(p, q) << kMostGamesForADecision << " drawn games in a row";
    EXPECT_EQ(a.result, Seen::AsLogged) << "the player's store is the first one logged";
}

TEST_F(OnlineE2E, WhilePairingTheCountShowsAndAPartnerWhoLeavesIsShownToTheOther) {
    StartServer();
    CGame& pictures = Screens().CurrentGame();
    // a registers alone first and is shown pairing with one player online;
    // b joins, makes no move and leaves.
    auto first = std::async(std::launch::async, [&] {
        // The partner's leaving reaches a with the answer to its poll, which
        // the server may hold for a few (real) seconds.
        return Play("a", Online() + Wait(2500) + Shot("pairing") + Wait(60000) + Shot("left") + TapAt(kExitX, kExitY) +
                             Wait(5000) + Shot("after"));
    });
    ASSERT_TRUE(WaitForLog("(1 online)"));
    ASSERT_TRUE(WaitForShot("pairing")) << "b joins once a has been shown pairing alone";
    // b enters at another uptime than a (frames quantise it, so a's own 1500 ms
    // could give b the same name, and the server would take b for a).
    ExpectRanToTheEnd(Play("b", Online(3500) + Wait(4000) + TapAt(kExitX, kExitY) + Wait(1000)), "b");
    ExpectRanToTheEnd(first.get(), "a");

    EXPECT_GT(Shows("pairing", *pictures.imgPairing, 40, 100), 0.95);  // the count is drawn over it
    EXPECT_EQ(Shows("pairing", *pictures.imgBigDigit[1], 113, 180), 1.0);
    ASSERT_NE(ServerLog().find("(2 online)"), std::string::npos) << "b registered as a player of its own\n"
                                                                 << ServerLog();
    EXPECT_GT(Shows("left", *pictures.imgPartnerLeft, 40, 120), 0.99) << ServerLog();
    EXPECT_LT(Shows("after", *pictures.imgPartnerLeft, 40, 120), 0.5) << "the exit tap ends the match";
    EXPECT_NE(ServerLog().find("left: ZELQ_"), std::string::npos);
}

// A restart of a server that keeps its players in memory forgets them: a
// player still pairing is told "No game" at its next poll.
TEST_F(OnlineE2E, APlayerTheServerForgotWhilePairingSeesNoGame) {
    StartServer();
    CGame& pictures = Screens().CurrentGame();
    auto first = std::async(std::launch::async, [&] {
        return Play("a", Online() + Wait(2500) + Shot("pairing") + Wait(40000) + Shot("nogame") +
                             TapAt(kExitX, kExitY) + Wait(1000));
    });
    ASSERT_TRUE(WaitForLog("(1 online)"));
    StopServer();
    StartServer();
    ExpectRanToTheEnd(first.get(), "a");
    EXPECT_GT(Shows("nogame", *pictures.imgRejected, 40, 120), 0.99) << ServerLog();
    EXPECT_NE(ServerLog().find("&wait answered REJ"), std::string::npos) << ServerLog();
}

// In a game, the forgotten player's first poll is refused ("nothing new" to
// the game) and the next is told its partner left.
TEST_F(OnlineE2E, APlayerTheServerForgotInAGameSeesPartnerLeft) {
    StartServer();
    CGame& pictures = Screens().CurrentGame();
    auto first = std::async(std::launch::async, [&] {
        return Play("a", Online() + Wait(60000) + Shot("left") + TapAt(kExitX, kExitY) + Wait(1000));
    });
    auto second = std::async(std::launch::async, [&] {
        return Play("b", Online(3500) + Wait(60000) + Shot("b_left") + TapAt(kExitX, kExitY) + Wait(1000));
    });
    ASSERT_TRUE(WaitForLog(" started: "));
    StopServer();
    StartServer();
    ExpectRanToTheEnd(second.get(), "b");
    ExpectRanToTheEnd(first.get(), "a");
    EXPECT_GT(Shows("left", *pictures.imgPartnerLeft, 40, 120), 0.99) << ServerLog();
    EXPECT_GT(Shows("b_left", *pictures.imgPartnerLeft, 40, 120), 0.99) << ServerLog();
    const std::string log = ServerLog();
    EXPECT_NE(log.find("&wait answered REJ"), std::string::npos) << log;
    EXPECT_NE(log.find("&wait answered POFF"), std::string::npos) << log;
}

TEST_F(OnlineE2E, AStoppedServerIsShownAsARefusalAfterTheFirstTick) {
    // Nothing listens on port_.
    CGame& pictures = Screens().CurrentGame();
    const int speed = 2;  // closer to real time: the refusal must not come early
    ExpectRanToTheEnd(
        Play("a",
             Online() + Wait(8000) + Shot("before") + Wait(5000) + Shot("refused") + TapAt(kExitX, kExitY) + Wait(1000),
             speed),
        "a");
    EXPECT_LT(Shows("before", *pictures.imgRejected, 40, 120), 0.5);
    EXPECT_GT(Shows("refused", *pictures.imgRejected, 40, 120), 0.99);
}

}  // namespace

// Online play end to end: the real game, headless, against the real game
// server on loopback, the device's port mapping sending the game's
// connections for the build's server address to the test's server. Players
// are input scripts that tap blindly: every left row in turn, a shot before
// each tap, so whatever the game shows between two taps is on record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mowra_config.h"
#include "tests/e2e/expected_screens.h"
#include "tests/e2e/run_program.h"
#include "tests/transport/script_server.h"

namespace {

using namespace std::chrono_literals;

// Engine coordinates of the online menu item and the exit button.
constexpr int kOnlineX = 55, kOnlineY = 215;
constexpr int kExitX = 225, kExitY = 305;
// A point on each left row, x = 5: inside the pit's hit area and outside
// every menu item, so that taps after the game changes nothing in the menu.
constexpr int kRowTapY[6] = {34, 90, 135, 180, 225, 270};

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
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Kept to the end of the process, like the game's own pictures.
    static ExpectedScreens& Screens() {
        static ExpectedScreens& screens = *new ExpectedScreens;
        return screens;
    }

    // mowra-server on 127.0.0.1:port_, its log in the test's folder.
    void StartServer(const std::vector<std::string>& options = {}) {
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        std::vector<std::string> args = {MOWRA_SERVER_BINARY, "--listen", listen};
        args.insert(args.end(), options.begin(), options.end());
        const std::string log = dir_ + "/server.log";
        server_ = fork();
        if (server_ == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(WaitForLog("listening on")) << ServerLog();
    }
    void StopServer() {
        if (server_ <= 0) return;
        kill(server_, SIGTERM);
        int status = 0;
        waitpid(server_, &status, 0);
        server_ = -1;
    }
    std::string ServerLog() const {
        std::ifstream in(dir_ + "/server.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool WaitForLog(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ServerLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::string Shot(const std::string& name) const { return "shot " + dir_ + "/" + name + ".png\n"; }

    // From the menu into the online match. The player's name on the server
    // is the device's uptime in ms at that moment: two processes started
    // together must enter at different times, or the server sees one player.
    static std::string Online(int afterMs = 1500) { return Wait(afterMs) + TapAt(kOnlineX, kOnlineY); }
    // Taps every row in turn, `rounds` times, a shot named prefix_N before each
    // tap. A whole game needs a few hundred blind taps: on a loaded machine the
    // server's answers take longer against the game's faster clock.
    std::string BlindPlay(const std::string& prefix, int rounds, int waitMs = 2000) const {
        std::string script;
        int n = 0;
        for (int r = 0; r < rounds; ++r) {
            for (int y : kRowTapY) {
                script += Shot(prefix + "_" + std::to_string(n++)) + TapAt(5, y) + Wait(waitMs);
            }
        }
        return script;
    }

    // Runs the game on `script`; the device's network sends the build's
    // server address to the test's port.
    ProgramResult Play(const std::string& name, const std::string& script, int speed = kSpeed) {
        const std::string path = dir_ + "/" + name + ".txt";
        std::ofstream(path) << script << "close\n";
        const std::string map = std::string("MOWRA_NET_MAP=") + MOWRA_SERVER_ADDRESS + ":" +
                                std::to_string(MOWRA_SERVER_PORT) + "=127.0.0.1:" + std::to_string(port_);
        return RunProgram(MOWRA_GAME_BINARY,
                          {"MOWRA_VIDEO=headless", "MOWRA_PIXEL_FORMAT=888", "MOWRA_SPEED=" + std::to_string(speed),
                           "MOWRA_SCRIPT=" + path, map},
                          300000);
    }

    bool ReadShot(const std::string& name, RgbImage& image) const {
        std::string error;
        return ReadPng(dir_ + "/" + name + ".png", image, error);
    }
    double Shows(const std::string& shot, const CSurface& picture, int x, int y) const {
        RgbImage image;
        if (!ReadShot(shot, image)) return -1.0;
        return Coverage(image, picture, x, y);
    }
    // True when one of the shots prefix_0.. shows the result screen of these stores.
    bool ShowsResult(const std::string& prefix, int storeA, int storeB) const {
        const RgbImage expected = Screens().Result(storeA, storeB);
        RgbImage shot;
        for (int n = 0; ReadShot(prefix + "_" + std::to_string(n), shot); ++n) {
            if (DifferingPixels(shot, expected) == 0) return true;
        }
        return false;
    }

    std::string dir_;
    std::uint16_t port_ = 0;
    pid_t server_ = -1;
};

void ExpectRanToTheEnd(const ProgramResult& r, const char* who) {
    EXPECT_TRUE(r.finished) << who;
    EXPECT_EQ(r.exitStatus, 0) << who << ": " << r.standardError;
}

TEST_F(OnlineE2E, TwoPlayersPlayAWholeGameAndBothSeeTheSameResult) {
    // A blind tap whose press began during the last move ends the result
    // screen before any shot sees it (a press held into the result screen
    // counts there). Such a game is played again, once, with fresh names.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("game " + std::to_string(attempt + 1));
        const std::string a = "a" + std::to_string(attempt), b = "b" + std::to_string(attempt);
        StopServer();
        StartServer();
        auto first = std::async(std::launch::async, [&] { return Play(a, Online() + BlindPlay(a, 60, 1500)); });
        auto second =
            std::async(std::launch::async, [&] { return Play(b, Online(2300) + BlindPlay(b, 60, 1500)); });
        ExpectRanToTheEnd(first.get(), "a");
        ExpectRanToTheEnd(second.get(), "b");

        const std::string log = ServerLog();
        std::smatch over;
        ASSERT_TRUE(std::regex_search(log, over, std::regex(R"(game \d+ over: ZELQ_\d+ (\d+), ZELQ_\d+ (\d+))")))
            << log;
        const int p = std::stoi(over[1]), q = std::stoi(over[2]);
        EXPECT_EQ(p + q, 72);
        // Each result screen shows its own store first: mirrored, as the log says.
        const bool aFirst = ShowsResult(a, p, q) && ShowsResult(b, q, p);
        const bool bFirst = ShowsResult(a, q, p) && ShowsResult(b, p, q);
        if (aFirst || bFirst) return;
        if (attempt == 1) ADD_FAILURE() << "no pair of result screens shows " << p << " and " << q;
    }
}

TEST_F(OnlineE2E, AGameAgainstTheServersComputerPartnerIsPlayedToItsEnd) {
    StartServer({"--bot-after", "1"});
    ExpectRanToTheEnd(Play("a", Online() + BlindPlay("a", 60, 1500)), "a");
    const std::string log = ServerLog();
    std::smatch over;
    ASSERT_TRUE(std::regex_search(log, over, std::regex(R"(game \d+ over: ZELQ_\d+ (\d+), computer (\d+))"))) << log;
    EXPECT_TRUE(ShowsResult("a", std::stoi(over[1]), std::stoi(over[2])));
}

TEST_F(OnlineE2E, WhilePairingTheCountShowsAndAPartnerWhoLeavesIsShownToTheOther) {
    StartServer();
    CGame& pictures = Screens().game();
    // a registers alone first and is shown pairing with one player online;
    // b joins, makes no move and leaves.
    auto first = std::async(std::launch::async, [&] {
        // The partner's leaving reaches a with the answer to its poll, which
        // the server may hold for a few (real) seconds.
        return Play("a", Online() + Wait(2500) + Shot("pairing") + Wait(60000) + Shot("left") +
                             TapAt(kExitX, kExitY) + Wait(1000) + Shot("after"));
    });
    ASSERT_TRUE(WaitForLog("(1 online)"));
    std::this_thread::sleep_for(1s);  // a's pairing shot comes 0.5 s after its registration
    ExpectRanToTheEnd(Play("b", Online() + Wait(4000) + TapAt(kExitX, kExitY) + Wait(1000)), "b");
    ExpectRanToTheEnd(first.get(), "a");

    EXPECT_GT(Shows("pairing", *pictures.imgPairing, 40, 100), 0.95);  // the count is drawn over it
    EXPECT_EQ(Shows("pairing", *pictures.imgBigDigit[1], 113, 180), 1.0);
    EXPECT_GT(Shows("left", *pictures.imgPartnerLeft, 40, 120), 0.99) << ServerLog();
    EXPECT_LT(Shows("after", *pictures.imgPartnerLeft, 40, 120), 0.5) << "the exit tap ends the match";
    EXPECT_NE(ServerLog().find("left: ZELQ_"), std::string::npos);
}

TEST_F(OnlineE2E, AStoppedServerIsShownAsARefusalAfterTheFirstTick) {
    // Nothing listens on port_.
    CGame& pictures = Screens().game();
    const int speed = 2;  // closer to real time: the refusal must not come early
    ExpectRanToTheEnd(Play("a", Online() + Wait(8000) + Shot("before") + Wait(5000) + Shot("refused") +
                                    TapAt(kExitX, kExitY) + Wait(1000),
                           speed),
                      "a");
    EXPECT_LT(Shows("before", *pictures.imgRejected, 40, 120), 0.5);
    EXPECT_GT(Shows("refused", *pictures.imgRejected, 40, 120), 0.99);
}

}  // namespace

// Two players talk to the real game server through the game's own transport
// (mowra-client, one request per run): version check, registration, pairing,
// a move, the partner seeing it, and the partner leaving.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// mowra-server on an ephemeral loopback port, with short holds.
class ServerProcess {
public:
    ServerProcess() {
        logPath_ = ::testing::TempDir() + "client_server_" + std::to_string(::getpid()) + ".log";
        std::vector<std::string> args = {MOWRA_SERVER_BIN, "--listen", "127.0.0.1:0", "--hold", "2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, MOWRA_SERVER_BIN, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);

        const std::string marker = "listening on 127.0.0.1:";
        for (int i = 0; i < 500 && pid_ > 0 && port_ == 0; ++i) {
            std::ifstream log(logPath_);
            for (std::string line; std::getline(log, line);) {
                const auto at = line.find(marker);
                if (at != std::string::npos) port_ = std::stoi(line.substr(at + marker.size()));
            }
            if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::remove(logPath_.c_str());
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logPath_;
};

// One request through the game's transport; the tool's single output line.
std::string Request(int port, const std::string& query) {
    const std::string command = std::string("timeout 20 ") + MOWRA_CLIENT_BIN + " --server 127.0.0.1:" +
                                std::to_string(port) + " '" + query + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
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
    ServerProcess server;
    ASSERT_GT(server.port(), 0) << "mowra-server did not report its port";
    const int port = server.port();

    EXPECT_EQ(Field(Request(port, "ver=092"), "command"), "ACK");
    EXPECT_EQ(Field(Request(port, "ver=091"), "command"), "REJ");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_1&reg"), "command"), "ACK");
    EXPECT_EQ(Field(Request(port, "user=ZELQ_2&reg"), "command"), "ACK");

    // Both wait at once: the one already waiting moves first.
    auto first = std::async(std::launch::async, [&] { return Request(port, "user=ZELQ_1&wait"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    EXPECT_EQ(Field(partnerNews, "command"), "YMOVE") << partnerNews;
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

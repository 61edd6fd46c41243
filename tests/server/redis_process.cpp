/*
 * Forks a redis-server on a free loopback port and talks to it over a new hiredis connection for
 * each command. The constructor makes the data folder, then repeats a port choice and a Start
 * until one attempt comes up; Start itself sends PING through Command to learn that the server is
 * ready. The process id carries the state: above 0 there is a child for Stop to signal and reap,
 * otherwise Start may fork one. Port and folder outlive a Stop, so a later Start reuses both.
 */
#include "tests/server/redis_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <hiredis/hiredis.h>


namespace mowra::server::testing {

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. Gives 0
// when either call fails.
std::uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

RedisProcess::RedisProcess(Settings settings) : settings_(std::move(settings)) {
    const std::string base = ::testing::TempDir() + "mowra_redis_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    // On failure folder_ stays empty and Start refuses to run.
    std::vector<char> path(base.begin(), base.end());
    path.push_back('\0');
    if (const char* made = ::mkdtemp(path.data())) folder_ = made;
    // A port found free may be taken before redis binds it: try a few.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
        port_ = FreeLoopbackPort();
        Start();
    }
}

RedisProcess::~RedisProcess() {
    Stop(true);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool RedisProcess::Start() {
    if (pid_ > 0) return true;
    if (folder_.empty()) return false;
    std::vector<std::string> args = {"redis-server",
                                     "--port", std::to_string(port_),
                                     "--bind", "127.0.0.1",
                                     "--dir", folder_,
                                     "--save", "",
                                     "--appendonly", settings_.appendOnly ? "yes" : "no",
                                     "--appendfsync", settings_.appendFsync,
                                     "--logfile", folder_ + "/redis.log",
                                     "--daemonize", "no"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the child notices only by its changed parent id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        if (::getppid() != parent) _exit(127);
        ::execvp("redis-server", argv.data());
        _exit(127);
    }
    if (pid < 0) return false;
    pid_ = pid;
    // Up once it answers PING.
    for (int i = 0; i < 500; ++i) {
        // A server not yet listening gives "" here, so the loop goes on; 500 rounds with 10 ms
        // between them allow about five seconds.
        if (Command({"PING"}) == "PONG") return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // it gave up (port taken, or no binary)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop(true);
    return false;
}

void RedisProcess::Stop(bool kill) {
    if (pid_ <= 0) return;
    ::kill(pid_, kill ? SIGKILL : SIGTERM);
    // Blocks until the child is gone, so that its port and folder are free for the next Start.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string RedisProcess::Command(const std::vector<std::string>& args) const {
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, timeval{1, 0});
    if (!c || c->err) {
        if (c) redisFree(c);
        return "";
    }
    // Lengths go along with the pointers, so an argument may hold spaces or zero bytes.
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
        lengths.push_back(a.size());
    }
    auto* reply = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lengths.data()));
    std::string text;
    if (reply) {
        // An integer reply carries no text of its own. An error reply comes back as its message,
        // while nil and a failed command both leave "".
        if (reply->type == REDIS_REPLY_INTEGER)
            text = std::to_string(reply->integer);
        else if (reply->str)
            text = std::string(reply->str, reply->len);
        freeReplyObject(reply);
    }
    redisFree(c);
    return text;
}

}  // namespace mowra::server::testing

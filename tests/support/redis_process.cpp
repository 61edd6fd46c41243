/*
 * Runs a redis-server child process for a test on a loopback port and a temporary folder. The
 * constructor makes the folder, then tries ports until Start() gets a server that answers. Start()
 * launches the child and polls it through Command(), which opens and closes a connection of its
 * own on each call, so no connection has to survive a restart. Start() sets process_, while Stop()
 * and a failed Start() clear it; port_ and folder_ stay for the next Start().
 */
#include "tests/support/redis_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <hiredis/hiredis.h>

#include "tests/support/wait_until.h"

namespace mowra::server::testing {

RedisProcess::RedisProcess(Settings settings) : settings_(std::move(settings)) {
    const std::string base = ::testing::TempDir() + "mowra_redis_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy. If it
    // fails, folder_ stays empty and each Start() returns false.
    std::vector<char> path(base.begin(), base.end());
    path.push_back('\0');
    if (const char* made = ::mkdtemp(path.data())) folder_ = made;
    // A port found free may be taken before redis binds it: try a few.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = FreeLoopbackPort();
        Start();
    }
}

RedisProcess::~RedisProcess() {
    // The child must be gone before its folder is removed. SIGKILL will do, as the data is deleted
    // next.
    Stop(true);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool RedisProcess::Start() {
    if (process_) return true;
    if (folder_.empty()) return false;
    mowra_test::ChildProcess::Options options;
    options.args = {"--port",        std::to_string(port_),
                    "--bind",        "127.0.0.1",
                    "--dir",         folder_,
                    "--save",        "",
                    "--appendonly",  settings_.appendOnly ? "yes" : "no",
                    "--appendfsync", settings_.appendFsync,
                    "--logfile",     folder_ + "/redis.log",
                    "--daemonize",   "no"};
    process_ = std::make_unique<mowra_test::ChildProcess>("redis-server", options);
    // Up once it answers PING; it gives up when the port is taken.
    const bool up = mowra_test::WaitUntil([this] { return Command({"PING"}) == "PONG" || !process_->Running(); },
                                          std::chrono::seconds(5), std::chrono::milliseconds(5));
    // The wait also ends when the child exits, so up alone does not mean a running server.
    if (up && process_->Running()) return true;
    process_.reset();
    return false;
}

void RedisProcess::Stop(bool kill) {
    if (!process_) return;
    process_->Stop(kill ? SIGKILL : SIGTERM, std::chrono::seconds(10));
    process_.reset();
}

// A failed connection, a missing reply and a nil all give "". An error reply gives its message
// text.
std::string RedisProcess::Command(const std::vector<std::string>& args) const {
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, timeval{1, 0});
    if (!c || c->err) {
        if (c) redisFree(c);
        return "";
    }
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const auto& a : args) {
        // These pointers borrow from args; the lengths let an argument hold zero bytes.
        argv.push_back(a.c_str());
        lengths.push_back(a.size());
    }
    auto* reply =
        static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lengths.data()));
    std::string text;
    if (reply) {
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

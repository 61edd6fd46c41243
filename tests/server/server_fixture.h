// The game server run in-process on its own io thread, on a loopback port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "server/http_server.h"
#include "server/store_factory.h"
#include "tests/server/loopback_client.h"
#include "tests/server/test_store.h"

namespace mowra::server::testing {

// Short time-outs so that tests of holds and silence run in well under a second.
inline ServerOptions FastOptions() {
    ServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.lobby.hold = Millis(200);
    options.lobby.silence = Millis(3000);
    options.requestTimeout = Millis(1000);
    options.lobby.clientLinesPerSecond = 0;  // the tests read the log: every line of it
    return options;
}

// Two players registered and paired: `first` has been told YMOVE (it moves
// first), `second` ACK.
struct PairedGame {
    std::string first;
    std::string second;
};

inline PairedGame PairPlayers(const Endpoint& endpoint, const std::string& first = "user=ZELQ_100",
                              const std::string& second = "user=ZELQ_200") {
    PairedGame game{first, second};
    EXPECT_EQ(Query(endpoint, game.first + "&reg").command, "ACK");
    EXPECT_EQ(Query(endpoint, game.second + "&reg").command, "ACK");
    ParsedReply firstWait;
    std::thread waiter([&] { firstWait = Query(endpoint, game.first + "&wait"); });
    // The second poll pairs only with a held first one: wait until it is.
    EXPECT_TRUE(WaitForHeldPolls(endpoint, 1));
    const ParsedReply secondWait = Query(endpoint, game.second + "&wait");
    waiter.join();
    EXPECT_EQ(firstWait.command, "YMOVE");
    EXPECT_EQ(secondWait.command, "ACK");
    return game;
}

// The test's store, or an exception out of the fixture's constructor saying why not.
inline std::shared_ptr<Store> StoreOrThrow(Result<std::shared_ptr<Store>> made) {
    if (!made) throw std::runtime_error("cannot make the test's store: " + made.Failure().message);
    return std::move(made).Value();
}

class InProcessServer {
public:
    // On the test's store (see test_store.h), emptied first.
    explicit InProcessServer(ServerOptions options = FastOptions(), BotChooser bot = {})
        : work_(io_.get_executor()),
          store_(
              StoreOrThrow(MakeStore(io_, WithTestStore(options), [this](const std::string& line) { Record(line); }))),
          server_(
              io_, std::move(options), std::move(bot), [this](const std::string& line) { Record(line); }, store_) {
        server_.Start();
        endpoint_.port = server_.LocalEndpoint().port();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~InProcessServer() {
        io_.stop();
        thread_.join();
    }

    const Endpoint& ServerEndpoint() const { return endpoint_; }

    // Read on the io thread, where the server's state lives.
    ServerStats Stats() {
        std::promise<ServerStats> result;
        boost::asio::post(io_, [&] { result.set_value(server_.Stats()); });
        return result.get_future().get();
    }

    // A player's record as the store has it, read after the store's work
    // queued before it; empty for one unknown.
    std::optional<PlayerRecord> Player(const std::string& name) {
        std::promise<std::optional<PlayerRecord>> result;
        auto found = std::make_shared<std::optional<PlayerRecord>>();
        boost::asio::post(io_, [&, found] {
            store_->Run(
                name,
                [found, name](StoreView& view) {
                    if (const PlayerRecord* player = view.FindPlayer(name)) *found = *player;
                },
                [&result, found](bool) { result.set_value(*found); });
        });
        return result.get_future().get();
    }

    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

private:
    static ServerOptions WithTestStore(ServerOptions options) {
        options.store = FreshTestStore();
        return options;
    }
    void Record(const std::string& line) {
        std::lock_guard lock(logMutex_);
        log_.push_back(line);
    }

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::shared_ptr<Store> store_;
    Server server_;
    Endpoint endpoint_;
    std::thread thread_;
};

}  // namespace mowra::server::testing

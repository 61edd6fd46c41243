// mowra-server: the Mowra game server.
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/program_messages.h"
#include "server/bot.h"
#include "server/http_server.h"
#include "server/options.h"
#include "server/store_factory.h"

namespace {

void LogLine(const std::string& line) {
    // The stamp changes once a second: formatted again only then. Lines come
    // from the io thread and, rarely, the store's threads.
    static std::mutex stampMutex;
    static std::time_t stampTime = -1;
    static char stamp[32];
    std::string text;
    text.reserve(40 + line.size());
    {
        const std::time_t now = std::time(nullptr);
        std::lock_guard lock(stampMutex);
        if (now != stampTime) {
            std::tm utc{};
            gmtime_r(&now, &utc);
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
            stampTime = now;
        }
        text.append(stamp);
    }
    // One write per line, so lines stay whole when standard error is shared.
    text.append(" mowra-server: ").append(line).append("\n");
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Every connection is a descriptor: raise the soft limit as far as allowed
// and keep the connection limit below it.
void FitDescriptorLimit(mowra::server::ServerOptions& options) {
    // Changes options.maxConnections in place, so it has to run before the options reach the store
    // and the server. If the limit cannot be read, the configured value stands.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read again what the kernel granted: setrlimit may have been refused, and the sum below
        // must use the limit in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    constexpr rlim_t kReserved = 32;  // listening socket, standard streams, timers
    if (limit.rlim_cur != RLIM_INFINITY && options.maxConnections + kReserved > limit.rlim_cur) {
        // With a limit of 1024 and the default 4096 connections, 4096 + 32 exceeds 1024, so 992
        // are allowed. A limit of 32 or less still leaves one, because the subtraction would wrap
        // around.
        const std::size_t fitted = limit.rlim_cur > kReserved ? limit.rlim_cur - kReserved : 1;
        LogLine("descriptor limit " + std::to_string(limit.rlim_cur) + ": at most " + std::to_string(fitted) +
                " connections");
        options.maxConnections = fitted;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mowra::server;
    // hiredis writes with plain write(2): a Redis that closed our connection
    // must cost a reconnect, not the process. Set before any thread starts,
    // so every thread inherits it.
    std::signal(SIGPIPE, SIG_IGN);
    mowra::Result<ParsedOptions> read = ParseOptions(argc, argv);
    if (!read) return mowra::RefuseCommandLine("mowra-server", read.Failure().message);
    const ParsedOptions& parsed = *read;
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::cout << UsageText();
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::cout << VersionText();
        return 0;
    }
    ServerOptions options = std::get<ServerOptions>(parsed);
    FitDescriptorLimit(options);

    boost::asio::io_context io(1);
    mowra::Result<std::shared_ptr<Store>> made = MakeStore(io, options, LogLine);
    if (!made) return mowra::ReportFailure("mowra-server", made.Failure().message);
    const std::shared_ptr<Store> store = std::move(made).Value();
    LogLine("store: " + store->Describe() +
            (options.store == "memory" ? "" : " (this process: " + store->ProcessId() + ")"));
    Server server(io, options, MakeSearchBot(options.botDepth), LogLine, store);
    try {
        server.Start();
    } catch (const boost::system::system_error& error) {
        std::cerr << "mowra-server: cannot listen on " << options.address << ":" << options.port << ": "
                  << error.code().message() << "\n";
        return 1;
    }
    const auto endpoint = server.LocalEndpoint();
    LogLine("listening on " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec) return;
        LogLine(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
        io.stop();
    });
    io.run();
    return 0;
}

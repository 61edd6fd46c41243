// Sequential game-server requests through the transport to a local server:
// requests per second and the latency of each (median reported by the
// benchmark's repetitions). Run with the manager's poll interval as it ships
// (100 ms) and shortened to 1 ms, to show how much of the figure it decides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Web/IPMANAGER/tcptransport/channel_manager.h"
#include "Web/IPMANAGER/tcptransport/tcp_transport.h"

namespace {

// A minimal HTTP/1.0 server on the Winsock layer: read to the blank line,
// answer, close. One connection at a time, on its own thread.
class LocalServer {
public:
    LocalServer() {
        listening_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listening_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int length = sizeof a;
        getsockname(listening_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        listen(listening_, SOMAXCONN);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LocalServer() {
        stop_ = true;
        closesocket(listening_);  // wakes accept
        thread_.join();
    }
    int Port() const { return port_; }

private:
    void Serve() {
        static const char kReply[] =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nSVCMD=[ACK]GAME={3,10,2}ONLINE={17}";
        while (!stop_) {
            const SOCKET s = accept(listening_, nullptr, nullptr);
            if (s == INVALID_SOCKET) continue;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(s, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            send(s, kReply, sizeof kReply - 1, 0);
            closesocket(s);
        }
    }

    SOCKET listening_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Session {
    Session() {
        WSADATA data;
        WSAStartup(MAKEWORD(1, 1), &data);
    }
};

void BM_SequentialRequests(benchmark::State& state) {
    static Session session;
    LocalServer server;
    Transport::TTCPtransport transport;
    transport.SetServer("127.0.0.1", server.Port(), "localhost");
    Transport::TChannelManager& manager = *Transport::theChannelManager.load();
    const int shipped = manager.pollInterval.exchange(static_cast<int>(state.range(0)));

    std::vector<double> latenciesMs;
    std::int64_t failed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        transport.Request("ver=092");
        int s = transport.GetReplyState();
        while (s != Transport::ReplyParsed && s != Transport::ReplyFailed) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            s = transport.GetReplyState();
        }
        if (s != Transport::ReplyParsed) ++failed;
        latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    manager.pollInterval = shipped;

    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["median_ms"] = latenciesMs.empty() ? 0.0 : latenciesMs[latenciesMs.size() / 2];
    state.counters["max_ms"] = latenciesMs.empty() ? 0.0 : latenciesMs.back();
    state.counters["failed"] = static_cast<double>(failed);
}

// Argument: the manager's poll interval in ms. Bounded iteration counts keep
// the 100 ms run to a few seconds.
BENCHMARK(BM_SequentialRequests)->Arg(100)->Iterations(40)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialRequests)->Arg(1)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What bounding a request's read costs a connection, in the two forms the
// server could take: its own deadline timer on the socket (armed once when
// the connection is taken, cancelled when it ends, the head read with a
// plain recv), or Beast's tcp_stream with expires_after and its
// async_read_some (a timer started and stopped around every read, the
// stream's timers made with each connection). Each iteration is one
// connection's life past accept: the head is already in the socket, as it
// nearly always is when the server takes a connection.
#include <sys/socket.h>

#include <array>
#include <chrono>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr std::string_view kHead =
    "GET /mowra/index.php?user=P1_B&wait HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\n\r\n";
constexpr auto kTimeout = std::chrono::seconds(10);

// A connected pair over loopback: the client writes a head each iteration.
struct Pair {
    asio::io_context io;
    tcp::socket client{io}, server{io};
    Pair() {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }
    void Send() { asio::write(client, asio::buffer(kHead.data(), kHead.size())); }
};

// The head's write and read alone, the part both forms share.
void BM_NoDeadline(benchmark::State& state) {
    Pair pair;
    std::array<char, 4096> buffer{};
    for (auto _ : state) {
        pair.Send();
        const ssize_t n = ::recv(pair.server.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_NoDeadline);

void BM_OwnDeadlineTimer(benchmark::State& state) {
    Pair pair;
    std::array<char, 4096> buffer{};
    for (auto _ : state) {
        pair.Send();
        asio::steady_timer deadline(pair.io);
        deadline.expires_after(kTimeout);
        deadline.async_wait([](const boost::system::error_code&) {});
        const ssize_t n = ::recv(pair.server.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        benchmark::DoNotOptimize(n);
        deadline.cancel();
        pair.io.poll();
        pair.io.restart();
    }
}
BENCHMARK(BM_OwnDeadlineTimer);

void BM_BeastTcpStreamExpiresAfter(benchmark::State& state) {
    Pair pair;
    std::array<char, 4096> buffer{};
    for (auto _ : state) {
        pair.Send();
        beast::tcp_stream stream(std::move(pair.server));
        stream.expires_after(kTimeout);
        std::size_t got = 0;
        stream.async_read_some(asio::buffer(buffer),
                               [&got](const boost::system::error_code&, std::size_t n) { got = n; });
        pair.io.poll();
        pair.io.restart();
        benchmark::DoNotOptimize(got);
        pair.server = stream.release_socket();
    }
}
BENCHMARK(BM_BeastTcpStreamExpiresAfter);

}  // namespace

BENCHMARK_MAIN();

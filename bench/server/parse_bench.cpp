// The per-request work of the server outside the sockets: parse the head and
// the query, format the answer.
#include <benchmark/benchmark.h>

#include <string>

#include "server/query.h"
#include "server/reply.h"
#include "server/request.h"

namespace {

// Must remain a request head that ParseRequestHead accepts, because the loop reads head->query
// straight away.
const std::string kClientRequest =
    "GET /mowra/index.php?user=ZELQ_123456&move=9 HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\n"
    "User-Agent: Mowra(v092)\r\n\r\n";

void BM_ParseClientRequest(benchmark::State& state) {
    for (auto _ : state) {
        auto head = mowra::server::ParseRequestHead(kClientRequest);
        auto query = mowra::server::ParseQuery(head->query);
        benchmark::DoNotOptimize(query);
    }
}
BENCHMARK(BM_ParseClientRequest);

void BM_FormatReplyWithLongGame(benchmark::State& state) {
    mowra::server::Reply reply;
    reply.word = mowra::server::Word::YMOVE;
    // Sixty entries running from 0 to 12 and round again, which mixes one-digit and two-digit
    // numbers. The reply is filled before the timed loop, so the benchmark measures formatting
    // alone.
    for (int i = 0; i < 60; ++i) reply.game.push_back(i % 13);
    reply.online = 1234;
    for (auto _ : state) benchmark::DoNotOptimize(mowra::server::FormatReplyBody(reply));
}
BENCHMARK(BM_FormatReplyWithLongGame);

}  // namespace

BENCHMARK_MAIN();

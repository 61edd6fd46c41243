// ParseHeader on a typical reply header and on a request line with ten query
// parameters, beside Boost.Beast's header parser on the same blocks (ended by
// the empty line Beast needs to see the end of the header).
#include "bench/http/samples.h"
#include "http/message.h"

#include <benchmark/benchmark.h>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <string>

namespace {

namespace http = boost::beast::http;

// The transport keeps one message for its whole life.
void ReusedMessage(benchmark::State& state, const std::string& block) {
    HTTP::CMessage message;
    for (auto _ : state) {
        message.ParseHeader(block);
        benchmark::DoNotOptimize(message.GetRequest().GetPath().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void FreshMessage(benchmark::State& state, const std::string& block) {
    for (auto _ : state) {
        HTTP::CMessage message;
        message.ParseHeader(block);
        benchmark::DoNotOptimize(message.GetRequest().GetPath().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

template <bool isRequest>
void BeastHeader(benchmark::State& state, const std::string& block) {
    const std::string input = block + "\r\n\r\n";
    for (auto _ : state) {
        http::parser<isRequest, http::empty_body> parser;
        boost::beast::error_code error;
        parser.put(boost::asio::buffer(input), error);
        if (error || !parser.is_header_done()) {
            state.SkipWithError("Beast rejected the block");
            break;
        }
        benchmark::DoNotOptimize(parser.get().base().version());
    }
    // Counted over the same bytes as ours, so the rates compare parse for parse.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BeastResponse(benchmark::State& state, const std::string& block) { BeastHeader<false>(state, block); }
void BeastRequest(benchmark::State& state, const std::string& block) { BeastHeader<true>(state, block); }

BENCHMARK_CAPTURE(ReusedMessage, reply_header, bench_http::kReplyHeader);
BENCHMARK_CAPTURE(FreshMessage, reply_header, bench_http::kReplyHeader);
BENCHMARK_CAPTURE(BeastResponse, reply_header, bench_http::kReplyHeader);
BENCHMARK_CAPTURE(ReusedMessage, request_line, bench_http::kRequestLine);
BENCHMARK_CAPTURE(FreshMessage, request_line, bench_http::kRequestLine);
BENCHMARK_CAPTURE(BeastRequest, request_line, bench_http::kRequestLine);

}  // namespace

BENCHMARK_MAIN();

// Runs one parse case a given number of times, for instruction counts under
// callgrind: the difference between two counts divided by the difference in
// runs is the cost of one parse, free of start-up.
//   http_parse_count reply|request|beast-reply|beast-request RUNS
#include "bench/http/samples.h"
#include "http/message.h"

#include <boost/beast/http.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

namespace http = boost::beast::http;

// One message serves all the runs, whereas Beast below builds a parser for each, so only Beast's
// cost per run includes construction and destruction.
std::size_t Ours(const std::string& block, long runs) {
    HTTP::CMessage message;
    std::size_t sink = 0;
    for (long i = 0; i < runs; ++i) {
        message.ParseHeader(block);
        sink += message.GetRequest().GetPath().size();
    }
    return sink;
}

template <bool isRequest>
std::size_t Beast(const std::string& block, long runs) {
    // The sample blocks stop without a line break: the first \r\n ends the last line and the
    // second is the empty line that completes the header. Joined once outside the loop, so its
    // cost cancels between two run counts.
    const std::string input = block + "\r\n\r\n";
    std::size_t sink = 0;
    for (long i = 0; i < runs; ++i) {
        http::parser<isRequest, http::empty_body> parser;
        boost::beast::error_code error;
        sink += parser.put(boost::asio::buffer(input), error);
        // put can also stop without an error when the header is incomplete, so both are checked;
        // either ends the process before a result is printed.
        if (error || !parser.is_header_done()) {
            std::fprintf(stderr, "Beast rejected the block: %s\n", error.message().c_str());
            std::exit(1);
        }
    }
    return sink;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s reply|request|beast-reply|beast-request RUNS\n", argv[0]);
        return 1;
    }
    const std::string_view which = argv[1];
    const long runs = std::strtol(argv[2], nullptr, 10);
    // strtol returns 0 for text without digits, so that is refused here along with zero and
    // negative counts.
    if (runs <= 0) {
        std::fprintf(stderr, "RUNS must be a positive number\n");
        return 1;
    }
    std::size_t sink = 0;
    if (which == "reply")
        sink = Ours(bench_http::kReplyHeader, runs);
    else if (which == "request")
        sink = Ours(bench_http::kRequestLine, runs);
    else if (which == "beast-reply")
        sink = Beast<false>(bench_http::kReplyHeader, runs);
    else if (which == "beast-request")
        sink = Beast<true>(bench_http::kRequestLine, runs);
    else {
        std::fprintf(stderr, "unknown case '%s'\n", argv[1]);
        return 1;
    }
    // Printing the sum keeps the parse results in use, so the optimizer cannot drop them. It adds
    // path lengths for Ours but bytes consumed for Beast.
    std::printf("%s x%ld (%zu)\n", argv[1], runs, sink);
    return 0;
}

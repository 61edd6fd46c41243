#include "server/request.h"

#include <array>
#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>

namespace mowra::server {
namespace http = boost::beast::http;

namespace {

// Removes blanks between the request line's version and its "\r\n"; the
// HTTP parser takes the version to end at the line break. The head is copied
// into `room` only when there are blanks to remove.
std::string_view TrimRequestLineEnd(std::string_view head, std::array<char, kMaxRequestHead>& room) {
    const std::size_t eol = head.find("\r\n");
    if (eol == std::string_view::npos) return head;
    std::size_t end = eol;
    while (end > 0 && (head[end - 1] == ' ' || head[end - 1] == '\t')) --end;
    if (end == eol) return head;
    head.copy(room.data(), end);
    const std::size_t rest = head.copy(room.data() + end, head.size() - eol, eol);
    return std::string_view(room.data(), end + rest);
}

std::string AddressField(std::string_view text) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text), ec);
    return ec ? std::string() : AddressText(address);
}

std::optional<std::uint64_t> Digits(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "SECONDS.MMM CONNECTION" (nginx's $msec and $connection): the time the
// balancer took the request, its connections' count breaking ties within a
// millisecond. The time goes on across a restart of the balancer, which
// counts connections from 1 again. A bare number is the older form (the
// connection count alone).
std::uint64_t OrderField(std::string_view text) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return Digits(text).value_or(0);
    const std::string_view time = text.substr(0, space);
    const std::size_t dot = time.find('.');
    if (dot == std::string_view::npos || time.size() - dot - 1 != 3) return 0;
    const auto seconds = Digits(time.substr(0, dot));
    const auto millis = Digits(time.substr(dot + 1));
    const auto connection = Digits(text.substr(space + 1));
    if (!seconds || !millis || !connection || *seconds > kMaxOrderSeconds) return 0;
    return ((*seconds * 1000 + *millis) << kOrderTieBits) | (*connection & ((1u << kOrderTieBits) - 1));
}

// Beast's parser (its rules for what a head may hold), keeping only what the
// server reads: no copy of the fields. The first of a repeated field counts.
class HeadParser final : public http::basic_parser<true> {
public:
    explicit HeadParser(RequestHead& out) : out_(out) {}
    int version = 0;

private:
    using string_view = boost::beast::string_view;
    void on_request_impl(http::verb method, string_view, string_view target, int httpVersion,
                         boost::beast::error_code&) override {
        out_.isGet = method == http::verb::get;
        version = httpVersion;
        const std::string_view text(target.data(), target.size());
        const std::size_t mark = text.find('?');
        out_.path = std::string(text.substr(0, mark));
        if (mark != std::string_view::npos) out_.query = std::string(text.substr(mark + 1));
    }
    void on_response_impl(int, string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(http::field, string_view name, string_view value, boost::beast::error_code&) override {
        const std::string_view text(value.data(), value.size());
        if (!realAddressSeen_ && boost::beast::iequals(name, "X-Real-IP")) {
            realAddressSeen_ = true;
            out_.realAddress = AddressField(text);
        } else if (!orderSeen_ && boost::beast::iequals(name, "X-Mowra-Order")) {
            orderSeen_ = true;
            out_.order = OrderField(text);
        }
    }
    void on_header_impl(boost::beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
    std::size_t on_body_impl(string_view body, boost::beast::error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, string_view, boost::beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, boost::beast::error_code&) override {
        return body.size();
    }
    void on_finish_impl(boost::beast::error_code&) override {}

    RequestHead& out_;
    bool realAddressSeen_ = false;
    bool orderSeen_ = false;
};

}  // namespace

std::string AddressText(const boost::asio::ip::address& address) {
    if (!address.is_v4()) return address.to_string();
    // The common case without inet_ntop's formatted printing.
    const auto bytes = address.to_v4().to_bytes();
    char text[16];
    char* at = text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) *at++ = '.';
        at = std::to_chars(at, text + sizeof text, static_cast<unsigned>(bytes[i])).ptr;
    }
    return std::string(text, at);
}

std::optional<RequestHead> ParseRequestHead(std::string_view raw) {
    if (raw.size() > kMaxRequestHead) return std::nullopt;
    std::array<char, kMaxRequestHead> room;
    const std::string_view head = TrimRequestLineEnd(raw, room);

    RequestHead out;
    HeadParser parser(out);
    parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHead + 1));
    parser.eager(false);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(head.data(), head.size()), ec);
    if (ec || !parser.is_header_done()) return std::nullopt;
    if (parser.version != 10 && parser.version != 11) return std::nullopt;
    out.version = static_cast<unsigned>(parser.version);
    return out;
}

}  // namespace mowra::server

#include "server/request.h"

#include <charconv>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace mowra::server {
namespace http = boost::beast::http;

namespace {

// Removes blanks between the request line's version and its "\r\n"; the
// HTTP parser takes the version to end at the line break.
std::string TrimRequestLineEnd(std::string_view head) {
    const std::size_t eol = head.find("\r\n");
    if (eol == std::string_view::npos) return std::string(head);
    std::size_t end = eol;
    while (end > 0 && (head[end - 1] == ' ' || head[end - 1] == '\t')) --end;
    std::string out;
    out.reserve(head.size());
    out.append(head.substr(0, end));
    out.append(head.substr(eol));
    return out;
}

std::string AddressField(std::string_view text) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text), ec);
    return ec ? std::string() : address.to_string();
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

}  // namespace

std::optional<RequestHead> ParseRequestHead(std::string_view raw) {
    if (raw.size() > kMaxRequestHead) return std::nullopt;
    const std::string head = TrimRequestLineEnd(raw);

    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHead + 1));
    parser.eager(false);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(head.data(), head.size()), ec);
    if (ec || !parser.is_header_done()) return std::nullopt;

    const auto& message = parser.get();
    if (message.version() != 10 && message.version() != 11) return std::nullopt;
    RequestHead out;
    out.isGet = message.method() == http::verb::get;
    out.version = message.version();
    const std::string_view target(message.target().data(), message.target().size());
    const std::size_t mark = target.find('?');
    out.path = std::string(target.substr(0, mark));
    if (mark != std::string_view::npos) out.query = std::string(target.substr(mark + 1));
    if (const auto field = message.find("X-Real-IP"); field != message.end())
        out.realAddress = AddressField(std::string_view(field->value().data(), field->value().size()));
    if (const auto field = message.find("X-Mowra-Order"); field != message.end())
        out.order = OrderField(std::string_view(field->value().data(), field->value().size()));
    return out;
}

}  // namespace mowra::server

/*
 * Builds an HTTP answer as one growing string: the constructor writes the status line and Server
 * header, each Add appends a header line, and Done closes the head, appends the body and gives the
 * string away.
 */
#include "server/response_head.h"

#include <charconv>

#include <ostream>  // the status header needs it first (Boost 1.74)

#include <boost/beast/http/status.hpp>

namespace mowra::server {

ResponseHead::ResponseHead(unsigned status, unsigned version) {
    // A code Beast does not know still yields text here, "<unknown-status>".
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    text_.reserve(160);
    text_.append(version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
    char digits[12];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, status).ptr);
    text_.push_back(' ');
    text_.append(reason.data(), reason.size());
    text_.append("\r\nServer: mowra-server\r\n");
}

ResponseHead& ResponseHead::Add(std::string_view name, std::string_view value) {
    text_.append(name).append(": ").append(value).append("\r\n");
    return *this;
}

ResponseHead& ResponseHead::Add(std::string_view name, std::uint64_t value) {
    // The largest 64-bit value has 20 digits; to_chars writes no terminating zero, so its end
    // pointer gives the length.
    char digits[24];
    return Add(name, std::string_view(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

std::string ResponseHead::Done(std::string_view body) {
    text_.reserve(text_.size() + 2 + body.size());
    text_.append("\r\n").append(body);
    // A member is not moved implicitly on return; without std::move the whole response would be
    // copied.
    return std::move(text_);
}

std::string FormatHttpResponse(unsigned version, unsigned status, std::string_view type, std::string_view body) {
    return ResponseHead(status, version)
        .Add("Content-Type", type)
        .Add("Connection", "close")
        .Add("Content-Length", static_cast<std::uint64_t>(body.size()))
        .Done(body);
}

}  // namespace mowra::server

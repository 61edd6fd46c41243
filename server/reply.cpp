#include "server/reply.h"

#include <algorithm>
#include <charconv>

#include <ostream>  // the status header needs it first (Boost 1.74)

#include <boost/beast/http/status.hpp>

namespace mowra::server {

std::string_view WordText(Word word) {
    switch (word) {
        case Word::ACK: return "ACK";
        case Word::REJ: return "REJ";
        case Word::WPAIR: return "WPAIR";
        case Word::YMOVE: return "YMOVE";
        case Word::POFF: return "POFF";
        case Word::GOVER: return "GOVER";
    }
    return "REJ";
}

namespace {
void AppendNumber(std::string& out, long long value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}
}  // namespace

std::string FormatReplyBody(const Reply& reply) {
    // Written into room for the longest answer, then cut to its length:
    // a pit is one or two digits, any other number at most 11 characters,
    // the count at most 20.
    const std::string_view word = WordText(reply.word);
    std::string body(64 + word.size() + reply.game.size() * 12, '\0');
    char* at = body.data();
    auto put = [&at](std::string_view text) { at = std::copy(text.begin(), text.end(), at); };
    put("SVCMD=[");
    put(word);
    put("]\nGAME={");
    for (std::size_t i = 0; i < reply.game.size(); ++i) {
        if (i > 0) *at++ = ',';
        const int pit = reply.game[i];
        if (pit >= 0 && pit < 100) {
            if (pit >= 10) *at++ = static_cast<char>('0' + pit / 10);
            *at++ = static_cast<char>('0' + pit % 10);
        } else {
            at = std::to_chars(at, at + 12, pit).ptr;
        }
    }
    put("}\nONLINE={");
    at = std::to_chars(at, at + 24, static_cast<unsigned long long>(reply.online)).ptr;
    put("}\n");
    body.resize(static_cast<std::size_t>(at - body.data()));
    return body;
}

std::string FormatHttpResponse(unsigned version, unsigned status, std::string_view type, std::string_view body) {
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    std::string out;
    out.reserve(120 + type.size() + body.size());
    out.append(version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
    AppendNumber(out, status);
    out.push_back(' ');
    out.append(reason.data(), reason.size());
    out.append("\r\nServer: mowra-server\r\nContent-Type: ");
    out.append(type);
    out.append("\r\nConnection: close\r\nContent-Length: ");
    AppendNumber(out, static_cast<long long>(body.size()));
    out.append("\r\n\r\n");
    out.append(body);
    return out;
}

}  // namespace mowra::server

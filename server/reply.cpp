#include "server/reply.h"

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
    std::string body;
    body.reserve(40 + reply.game.size() * 3);
    body.append("SVCMD=[").append(WordText(reply.word)).append("]\nGAME={");
    for (std::size_t i = 0; i < reply.game.size(); ++i) {
        if (i > 0) body.push_back(',');
        AppendNumber(body, reply.game[i]);
    }
    body.append("}\nONLINE={");
    AppendNumber(body, static_cast<long long>(reply.online));
    body.append("}\n");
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

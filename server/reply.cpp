/*
 * Builds the text of an answer in one string, reserving room by the number of moves and writing
 * numbers without a stream or locale.
 */
#include "server/reply.h"

#include <charconv>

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
    // Reached only by a value that is none of the enumerators.
    return "REJ";
}

namespace {
// The longest long long has 20 characters with its sign, so 24 suffice and the conversion's error
// code needs no check.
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

}  // namespace mowra::server

#include "server/reply.h"

#include <algorithm>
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

}  // namespace mowra::server

// The protocol answer: the server's word, the whole move list of the player's
// game and the number of players online, written as the client reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mowra::server {

enum class Word { ACK, REJ, WPAIR, YMOVE, POFF, GOVER };

std::string_view WordText(Word word);

struct Reply {
    Word word = Word::REJ;
    std::vector<int> game;  // every move so far, first mover's numbering
    std::size_t online = 0;
    // The store could not be reached: no word, the client repeats.
    bool unavailable = false;
};

// "SVCMD=[WORD]\nGAME={m1,m2,...}\nONLINE={n}\n"
std::string FormatReplyBody(const Reply& reply);

// A whole HTTP response closing its connection, head and body in one
// buffer, written in one call: "HTTP/1.x CODE REASON", then Server,
// Content-Type, Connection: close and Content-Length. `version` is 10 or 11.
std::string FormatHttpResponse(unsigned version, unsigned status, std::string_view type, std::string_view body);

}  // namespace mowra::server

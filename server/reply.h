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

}  // namespace mowra::server

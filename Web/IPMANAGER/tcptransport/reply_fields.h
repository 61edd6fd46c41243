// The three fields the game reads from a game-server reply body:
// SVCMD=[word], GAME={n,n,...} and ONLINE={n}. Each key is looked for at its
// first occurrence, in any order; a missing closing bracket means "to the end".
#pragma once

#include <string>
#include <vector>

namespace Transport {

struct ReplyFields {
    std::string command;          // SVCMD; empty when absent
    std::vector<int> gameValues;  // GAME; none when absent or empty
    std::string online;           // ONLINE, as text; empty when absent
};

// Splits a raw reply at its first "\r\n\r\n": the header block before it, the
// body after it. Without one, everything is header and the body is empty.
void SplitReply(const std::string& reply, std::string& header, std::string& body);

// GAME values: split at every ","; each piece but the last is a number (0
// when empty); the last counts only when it is not empty.
ReplyFields DecodeReplyBody(const std::string& body);

}  // namespace Transport

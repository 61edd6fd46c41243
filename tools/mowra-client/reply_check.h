// What mowra-client makes of a reply the transport has parsed: a game-server
// answer, a refusal, or something that is no game-server answer at all.
#pragma once

#include <string>
#include <string_view>

namespace mowra::client_tool {

// The code of the reply's status line "HTTP/x.y NNN ...", or -1 when the reply
// does not start with one.
int ReplyStatusCode(std::string_view reply);

enum class Outcome {
    Answered,     // HTTP 200 and one of the server's words other than REJ
    Refused,      // REJ, with HTTP 200 or the 400 of a malformed query
    NotAnAnswer,  // another status, no status line, or no known word
};

struct Verdict {
    Outcome outcome;
    std::string problem;  // for Refused and NotAnAnswer: what to tell the user
};

// `reply` is the whole reply as received, `word` the SVCMD word the transport
// read from its body.
Verdict JudgeReply(std::string_view reply, const std::string& word);

// Text from the network made safe for a terminal: bytes outside printable
// ASCII become \xHH, and so does the backslash itself.
std::string Printable(std::string_view text);

}  // namespace mowra::client_tool

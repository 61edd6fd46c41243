/*
 * Sorts a received reply into answered, refused or no answer. JudgeReply looks at the status code
 * from ReplyStatusCode first and at the server's word after it, so a known word under a wrong
 * status does not pass as an answer. What its messages quote from the reply goes through
 * Printable.
 */
#include "tools/mowra-client/reply_check.h"

#include "tools/common/command_line.h"

#include <cstdio>

namespace mowra::client_tool {

namespace {

constexpr const char* kWords[] = {"ACK", "REJ", "WPAIR", "YMOVE", "POFF", "GOVER"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first line of the reply, without its line end, at most 80 bytes.
std::string_view StatusLine(std::string_view reply) {
    const std::size_t end = reply.find_first_of("\r\n");
    // The cap keeps a reply without a line end from flooding a message. ReplyStatusCode sees the
    // same cut line.
    return reply.substr(0, end == std::string_view::npos ? reply.size() : end).substr(0, 80);
}

}  // namespace

int ReplyStatusCode(std::string_view reply) {
    const std::string_view line = StatusLine(reply);
    if (line.substr(0, 5) != "HTTP/") return -1;
    std::size_t at = line.find(' ');
    if (at == std::string_view::npos) return -1;
    while (at < line.size() && line[at] == ' ') ++at;
    // The length test comes first and guards the three reads after it. In "HTTP/1.0 200 OK" at now
    // stands on the 2.
    if (line.size() - at < 3 || !IsDigit(line[at]) || !IsDigit(line[at + 1]) || !IsDigit(line[at + 2])) return -1;
    // Exactly three digits: "HTTP/1.0 2000" is turned down, while "HTTP/1.0 200" with nothing
    // after it passes.
    if (line.size() - at > 3 && line[at + 3] != ' ') return -1;
    return (line[at] - '0') * 100 + (line[at + 1] - '0') * 10 + (line[at + 2] - '0');
}

Verdict JudgeReply(std::string_view reply, const std::string& word) {
    const int status = ReplyStatusCode(reply);
    if (status < 0) {
        return {Outcome::NotAnAnswer, "the reply is not HTTP: it starts with \"" + Printable(StatusLine(reply)) + "\""};
    }
    // The game server's answer to a malformed query, which the game reads
    // as any other refusal.
    if (status == 400 && word == "REJ") {
        return {Outcome::Refused,
                "the server refused the request as malformed (REJ, with \"" + Printable(StatusLine(reply)) + "\")"};
    }
    if (status != 200) {
        return {Outcome::NotAnAnswer,
                "the server answered \"" + Printable(StatusLine(reply)) + "\", not 200: no game-server answer"};
    }
    if (word.empty()) {
        return {Outcome::NotAnAnswer, "the reply carries no server word (SVCMD=[...])"};
    }
    // Must come before the loop: REJ is in kWords too and would be taken there as answered.
    if (word == "REJ") {
        return {Outcome::Refused, "the server refused the request (REJ)"};
    }
    for (const char* known : kWords) {
        if (word == known) return {Outcome::Answered, {}};
    }
    return {Outcome::NotAnAnswer,
            "the server's word '" + Printable(word) + "' is none of ACK, REJ, WPAIR, YMOVE, POFF, GOVER"};
}

std::string Printable(std::string_view text) { return tool::EscapedText(text); }

}  // namespace mowra::client_tool

/*
 * Cuts a raw reply into header and body, then picks three bracketed fields out of the body by
 * plain text search. SplitReply comes first, and its body is what DecodeReplyBody expects. Neither
 * reports an error: what is not found stays empty.
 */
#include "Web/IPMANAGER/tcptransport/reply_fields.h"

#include "http/text.h"

namespace Transport {
namespace {

// The text after the first `key` up to the first `close` after it (or the
// end); false when the key is absent.
bool FieldText(const std::string& body, const char* key, char close, std::string& out) {
    const std::size_t at = body.find(key);
    if (at == std::string::npos) return false;
    const std::size_t start = at + std::char_traits<char>::length(key);
    const std::size_t end = body.find(close, start);
    out = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

}  // namespace

void SplitReply(const std::string& reply, std::string& header, std::string& body) {
    const std::size_t p = reply.find("\r\n\r\n");
    if (p == std::string::npos) {
        header = reply;
        body.clear();
    } else {
        header = reply.substr(0, p);
        // The 4 skips the separator itself, so the body starts at its first own byte.
        body = reply.substr(p + 4);
    }
}

ReplyFields DecodeReplyBody(const std::string& body) {
    ReplyFields fields;
    // The result can be ignored, because an absent key leaves the field's empty default untouched.
    FieldText(body, "SVCMD=[", ']', fields.command);
    std::string game;
    if (FieldText(body, "GAME={", '}', game)) {
        std::size_t start = 0;
        for (;;) {
            // Traced: "5,,7" gives 5, 0, 7, the middle piece being empty; "5," gives just 5,
            // because start then equals the size; an empty text gives nothing.
            const std::size_t comma = game.find(',', start);
            if (comma == std::string::npos) {
                if (start < game.size()) fields.gameValues.push_back(HTTP::StrToInt(game.substr(start)));
                break;
            }
            fields.gameValues.push_back(HTTP::StrToInt(game.substr(start, comma - start)));
            start = comma + 1;
        }
    }
    FieldText(body, "ONLINE={", '}', fields.online);
    return fields;
}

}  // namespace Transport

// Whole game-server replies: split at the blank line, header block through the
// HTTP parser the transport keeps, body through the field decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Web/IPMANAGER/tcptransport/reply_fields.h"
#include "http/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::string header;
    std::string body;
    Transport::SplitReply(reply, header, body);
    if (header.size() + body.size() > reply.size()) std::abort();

    // One message for many replies, as the transport keeps it.
    static HTTP::CMessage message;
    message.ParseHeader(header);

    const Transport::ReplyFields fields = Transport::DecodeReplyBody(body);
    if (fields.command.find(']') != std::string::npos) std::abort();
    if (fields.online.find('}') != std::string::npos) std::abort();
    const std::size_t commas = static_cast<std::size_t>(std::count(body.begin(), body.end(), ','));
    if (fields.gameValues.size() > commas + 1) std::abort();
    return 0;
}

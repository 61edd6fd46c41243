// Whole replies as mowra-client meets them: the body's word decoded as the
// transport does, then the status line read and the reply judged. Whatever it
// is, the verdict is one of three, says why when it is no answer, and any
// server text it quotes is safe for a terminal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Web/IPMANAGER/tcptransport/reply_fields.h"
#include "tools/mowra-client/reply_check.h"

namespace {

bool PrintableAscii(const std::string& text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mowra::client_tool;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    std::string header;
    std::string body;
    Transport::SplitReply(reply, header, body);
    const std::string word = Transport::DecodeReplyBody(body).command;

    const int status = ReplyStatusCode(reply);
    if (status != -1 && (status < 0 || status > 999)) std::abort();
    const Verdict verdict = JudgeReply(reply, word);
    switch (verdict.outcome) {
        case Outcome::Answered:
            if (status != 200 || word.empty() || word == "REJ" || !verdict.problem.empty()) std::abort();
            break;
        case Outcome::Refused:
            // REJ, in a 200 or in the 400 the server gives a malformed query.
            if ((status != 200 && status != 400) || word != "REJ") std::abort();
            [[fallthrough]];
        case Outcome::NotAnAnswer:
            if (verdict.problem.empty() || !PrintableAscii(verdict.problem)) std::abort();
            break;
    }
    if (!PrintableAscii(Printable(word))) std::abort();
    return 0;
}

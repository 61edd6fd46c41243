#include "server/query.h"

#include <charconv>

namespace mowra::server {
namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool ConsumePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A move number as the client's "%d" writes it: an optional '-' and 1..9
// digits, so it always fits an int; the rules decide whether it is a pit.
bool ParseMoveNumber(std::string_view text, int& out) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 9) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

}  // namespace

bool IsValidUserName(std::string_view name) {
    if (name.empty() || name.size() > kMaxUserName) return false;
    for (char c : name)
        if (!IsNameChar(c)) return false;
    return true;
}

Query ParseQuery(std::string_view text) {
    Query query;
    if (ConsumePrefix(text, "ver=")) {
        // Any version text that can be echoed safely is a version check; only
        // "092" passes it, the rest are refused by the lobby.
        if (text.size() > kMaxVersion || (!text.empty() && !IsValidUserName(text))) return query;
        query.kind = QueryKind::Version;
        query.version = std::string(text);
        return query;
    }
    if (!ConsumePrefix(text, "user=")) return query;
    const std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return query;
    const std::string_view name = text.substr(0, amp);
    std::string_view action = text.substr(amp + 1);
    if (!IsValidUserName(name)) return query;

    QueryKind kind = QueryKind::Malformed;
    if (action == "reg") {
        kind = QueryKind::Register;
    } else if (action == "wait") {
        kind = QueryKind::Wait;
    } else if (action == "unreg") {
        kind = QueryKind::Unregister;
    } else if (ConsumePrefix(action, "move=")) {
        if (!ParseMoveNumber(action, query.move)) return query;
        kind = QueryKind::Move;
    }
    if (kind == QueryKind::Malformed) return query;
    query.kind = kind;
    query.user = std::string(name);
    return query;
}

}  // namespace mowra::server

// The query string of a game-server request, read as the game client writes
// it: "ver=092", or "user=NAME" followed by "&reg", "&wait", "&unreg" or
// "&move=N". Anything else is Malformed.
#pragma once

#include <string>
#include <string_view>

namespace mowra::server {

enum class QueryKind { Malformed, Version, Register, Wait, Move, Unregister };

struct Query {
    QueryKind kind = QueryKind::Malformed;
    std::string version;  // Version: the text after "ver="
    std::string user;     // Register, Wait, Move, Unregister
    int move = 0;         // Move: the pit number as sent (range is checked by the rules)
};

// Longest user name accepted; the client's names are "ZELQ_" and a number.
inline constexpr std::size_t kMaxUserName = 32;
inline constexpr std::size_t kMaxVersion = 16;

// A user name is 1..kMaxUserName characters of letters, digits, '_', '-' and
// '.', so it can be logged and echoed without escaping.
bool IsValidUserName(std::string_view name);

Query ParseQuery(std::string_view query);

}  // namespace mowra::server

// A query put to the lobby's rules in one transaction of a store, from one
// test address, as the lobby puts it.
#pragma once

#include <string>

#include "server/lobby_rules.h"
#include "server/memory_store.h"

namespace mowra::server {

inline Outcome SendThroughRules(MemoryStore& store, const LobbyRules& rules, const std::string& query, WallMillis now) {
    const Query parsed = ParseQuery(query);
    const Sender sender{"192.0.2.1", 0};
    Outcome out;
    store.Run("",
              [&](StoreView& view) {
                  out = parsed.kind == QueryKind::Register ? rules.Register(view, parsed, sender, now)
                                                           : rules.Request(view, parsed, sender, now);
              },
              {});
    return out;
}

}  // namespace mowra::server

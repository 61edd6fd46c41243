// The result of one of the lobby's rules (lobby_rules.h): what the lobby
// (lobby.h) carries out once the store has committed the transaction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "server/match.h"
#include "server/reply.h"
#include "server/store.h"

namespace mowra::server {

// What becomes of the request, exactly one case; and whichever it is, the
// lines to log and the computer's searches to start.
struct Outcome {
    // Nobody to answer: housekeeping, the computer's turn, a pairing cleared.
    struct Nothing {};
    // The store could not be reached.
    struct Unavailable {};
    struct Answer {
        Reply reply;
        // Counted as delivered in the store (from `before` to `after`):
        // undone when the answer cannot be written.
        struct Counted {
            Delivery before, after;
        };
        std::optional<Counted> counted = std::nullopt;
    };
    // Held until news or `until`.
    struct Hold {
        WallMillis until = 0;
        std::uint64_t serial = 0;  // the request's serial
        bool pairing = false;      // the player is the pairing holder
        // The answer when the hold ends with no news heard: it repeats the
        // last one told, so it needs no look at the store. None: the store
        // decides.
        std::optional<Reply> expiryReply;
    };
    // A held request looked again and stays held.
    struct StillHeld {};

    std::variant<Nothing, Unavailable, Answer, Hold, StillHeld> next;

    struct Line {
        bool limited;
        std::string text;
    };
    std::vector<Line> logs;
    struct BotJob {
        std::uint64_t gameId;
        std::array<int, kBoardPlaces> board;
        std::size_t movesBefore;
    };
    std::vector<BotJob> botJobs;
};

}  // namespace mowra::server

// Any bytes as a game record read back from a shared store: whatever is taken
// holds a game the rules can replay, and writes back to text that reads as
// the same game.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/store_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<mowra::server::GameRecord> game = mowra::server::DecodeGame(text);
    if (!game) return 0;
    if (!mowra::server::Match::Replay(game->match.Moves())) __builtin_trap();
    const std::string written = mowra::server::EncodeGame(*game);
    const std::optional<mowra::server::GameRecord> again = mowra::server::DecodeGame(written);
    if (!again || mowra::server::EncodeGame(*again) != written) __builtin_trap();
    return 0;
}

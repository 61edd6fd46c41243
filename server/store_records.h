// Players and games as the text a shared store keeps: one line of fields
// separated by spaces, led by a format number. Names and addresses never
// hold a space (names are checked on arrival, addresses are IP text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/store.h"

namespace mowra::server {

std::string EncodePlayer(const PlayerRecord& player);
std::optional<PlayerRecord> DecodePlayer(std::string_view text);

// The game's moves are kept with the board they lead to; decoding plays
// them again with the rules and refuses a record whose board differs.
std::string EncodeGame(const GameRecord& game);
std::optional<GameRecord> DecodeGame(std::string_view text);

}  // namespace mowra::server

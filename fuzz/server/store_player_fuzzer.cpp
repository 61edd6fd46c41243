// Any bytes as a player record read back from a shared store: whatever is
// taken must write back to text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/store_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<mowra::server::PlayerRecord> player = mowra::server::DecodePlayer(text);
    if (!player) return 0;
    const std::string written = mowra::server::EncodePlayer(*player);
    const std::optional<mowra::server::PlayerRecord> again = mowra::server::DecodePlayer(written);
    if (!again || mowra::server::EncodePlayer(*again) != written) __builtin_trap();
    return 0;
}

// The connect bound setting: whatever the text, parsing either fails with a
// message naming the setting or gives a whole number of ms within its bounds
// that prints back to a text parsing the same.
#include "platform/winsock/connect_bound.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = Winsock::ParseConnectTimeout(text);
    if (!parsed.Ok()) {
        if (parsed.Failure().message.find("MOWRA_CONNECT_TIMEOUT_MS") == std::string::npos) std::abort();
        return 0;
    }
    if (*parsed < Winsock::kLeastConnectTimeoutMs || *parsed > Winsock::kMostConnectTimeoutMs) std::abort();
    const auto again = Winsock::ParseConnectTimeout(std::to_string(*parsed));
    if (!again.Ok() || *again != *parsed) std::abort();
    return 0;
}

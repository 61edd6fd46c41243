#include "platform/winsock/connect_bound.h"

#include <atomic>
#include <charconv>

namespace Winsock {
namespace {

constexpr char kSetting[] = "MOWRA_CONNECT_TIMEOUT_MS";

std::atomic<int> timeoutMs{kDefaultConnectTimeoutMs};

}  // namespace

ConnectTimeoutParse ParseConnectTimeout(const std::string& text) {
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, ms);
    if (text.empty() || text[0] == '-' || text[0] == '+' || status != std::errc{} || stop != end ||
        ms < kLeastConnectTimeoutMs || ms > kMostConnectTimeoutMs) {
        return {std::nullopt, std::string(kSetting) + " must be a whole number of ms from " +
                                  std::to_string(kLeastConnectTimeoutMs) + " to " +
                                  std::to_string(kMostConnectTimeoutMs) + ", not '" + text + "'"};
    }
    return {ms, {}};
}

void SetConnectTimeout(int ms) { timeoutMs.store(ms, std::memory_order_relaxed); }

int ConnectTimeoutMs() { return timeoutMs.load(std::memory_order_relaxed); }

}  // namespace Winsock

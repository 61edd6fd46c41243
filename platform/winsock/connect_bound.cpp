/*
 * Keeps the connect bound in one process-wide atomic and checks the setting's text. Parsing only
 * returns a number, which has no effect until SetConnectTimeout stores it.
 */
#include "platform/winsock/connect_bound.h"

#include <atomic>

#include "base/whole_number.h"

namespace Winsock {
namespace {

constexpr char kSetting[] = "MOWRA_CONNECT_TIMEOUT_MS";

// Relaxed order is enough for this value: it stands alone and announces no other data.
std::atomic<int> timeoutMs{kDefaultConnectTimeoutMs};

}  // namespace

mowra::Result<int> ParseConnectTimeout(const std::string& text) {
    mowra::Result<std::int64_t> ms = mowra::ParseWholeNumber(text, kLeastConnectTimeoutMs, kMostConnectTimeoutMs);
    if (!ms) return mowra::WithContext(std::string(kSetting) + " (ms)", std::move(ms).Failure());
    return static_cast<int>(*ms);
}

void SetConnectTimeout(int ms) { timeoutMs.store(ms, std::memory_order_relaxed); }

int ConnectTimeoutMs() { return timeoutMs.load(std::memory_order_relaxed); }

}  // namespace Winsock

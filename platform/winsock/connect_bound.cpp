/*
 * Keeps the limit for connection attempts, in milliseconds, in one atomic that starts at the
 * default. Loading from the environment and setting a value directly share one once_flag, so
 * whichever comes first uses it up and a later load changes nothing. A value that does not parse
 * ends the program with status 2.
 */
#include "platform/winsock/connect_bound.h"

#include <errno.h>  // program_invocation_short_name

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Winsock {
namespace {

constexpr char kSetting[] = "MOWRA_CONNECT_TIMEOUT_MS";

std::atomic<int> timeoutMs{kDefaultConnectTimeoutMs};

std::once_flag& Loaded() {
    static std::once_flag loaded;
    return loaded;
}

void ApplySetting() {
    const char* value = std::getenv(kSetting);
    if (value == nullptr || *value == '\0') return;  // an empty variable counts as unset
    const ConnectTimeoutParse parsed = ParseConnectTimeout(value);
    if (!parsed.ms) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, parsed.error.c_str());
        std::exit(2);
    }
    timeoutMs.store(*parsed.ms, std::memory_order_relaxed);
}

}  // namespace

ConnectTimeoutParse ParseConnectTimeout(const std::string& text) {
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, ms);
    // from_chars stops at the first character that is not a digit, so "250ms" fails the comparison
    // with end; a number too large for int fails on status.
    if (text.empty() || text[0] == '-' || text[0] == '+' || status != std::errc{} || stop != end ||
        ms < kLeastConnectTimeoutMs || ms > kMostConnectTimeoutMs) {
        return {std::nullopt, std::string(kSetting) + " must be a whole number of ms from " +
                                  std::to_string(kLeastConnectTimeoutMs) + " to " +
                                  std::to_string(kMostConnectTimeoutMs) + ", not '" + text + "'"};
    }
    return {ms, {}};
}

void LoadConnectTimeoutOnce() { std::call_once(Loaded(), ApplySetting); }

void SetConnectTimeout(int ms) {
    // This also waits for a load running on another thread, so the store below comes after it.
    std::call_once(Loaded(), [] {});  // the setting no longer applies
    timeoutMs.store(ms, std::memory_order_relaxed);
}

int ConnectTimeoutMs() { return timeoutMs.load(std::memory_order_relaxed); }

}  // namespace Winsock

#include "platform/winsock/net_map.h"

#include <errno.h>  // program_invocation_short_name

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Winsock {
namespace {

constexpr char kSetting[] = "MOWRA_NET_MAP";

struct NetMapStore {
    std::mutex mutex;
    std::vector<NetRoute> routes;
    std::once_flag loaded;
};

NetMapStore& Store() {
    static NetMapStore store;
    return store;
}

// A decimal number from `text` with no sign, no spaces and at most
// `maxDigits` digits, within [low, high].
bool ReadNumber(std::string_view text, std::size_t maxDigits, unsigned low, unsigned high, unsigned& out) {
    if (text.empty() || text.size() > maxDigits) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// "a.b.c.d:port"
bool ReadEndpoint(std::string_view text, Bsd::Endpoint& out) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view address = text.substr(0, colon);
    std::uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = octet < 3 ? address.find('.') : address.size();
        if (dot == std::string_view::npos) return false;
        unsigned part = 0;
        if (!ReadNumber(address.substr(0, dot), 3, 0, 255, part)) return false;
        value = (value << 8) | part;
        address.remove_prefix(octet < 3 ? dot + 1 : dot);
    }
    unsigned port = 0;
    if (!ReadNumber(text.substr(colon + 1), 5, 1, 65535, port)) return false;
    out.address = value;
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

std::string EndpointText(Bsd::Endpoint e) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", e.address >> 24, (e.address >> 16) & 0xFF,
                  (e.address >> 8) & 0xFF, e.address & 0xFF, static_cast<unsigned>(e.port));
    return text;
}

bool Same(Bsd::Endpoint a, Bsd::Endpoint b) { return a.address == b.address && a.port == b.port; }

}  // namespace

NetMapParse ParseNetMap(const std::string& text) {
    std::vector<NetRoute> routes;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        NetRoute route;
        if (equals == std::string_view::npos || !ReadEndpoint(item.substr(0, equals), route.from) ||
            !ReadEndpoint(item.substr(equals + 1), route.to)) {
            return {std::nullopt, std::string(kSetting) +
                                      " must be ADDRESS:PORT=ADDRESS:PORT items (IPv4 addresses, ports 1 to "
                                      "65535) separated by commas, not '" +
                                      text + "'"};
        }
        for (const NetRoute& earlier : routes) {
            if (Same(earlier.from, route.from))
                return {std::nullopt, std::string(kSetting) + " maps " + EndpointText(route.from) + " twice"};
        }
        routes.push_back(route);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        if (rest.empty()) return {std::nullopt, std::string(kSetting) + " ends with a comma: '" + text + "'"};
    }
    return {std::move(routes), {}};
}

void SetNetMap(std::vector<NetRoute> routes) {
    NetMapStore& store = Store();
    std::call_once(store.loaded, [] {});  // the setting no longer applies
    std::lock_guard lock(store.mutex);
    store.routes = std::move(routes);
}

void ApplyNetMapSetting() {
    const char* value = std::getenv(kSetting);
    NetMapParse parsed = ParseNetMap(value == nullptr ? std::string() : std::string(value));
    if (!parsed.routes) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, parsed.error.c_str());
        std::exit(2);
    }
    std::lock_guard lock(Store().mutex);
    Store().routes = std::move(*parsed.routes);
}

void LoadNetMapOnce() { std::call_once(Store().loaded, ApplyNetMapSetting); }

Bsd::Endpoint RouteConnection(Bsd::Endpoint to) {
    NetMapStore& store = Store();
    std::lock_guard lock(store.mutex);
    for (const NetRoute& route : store.routes) {
        if (Same(route.from, to)) return route.to;
    }
    return to;
}

}  // namespace Winsock

/*
 * Parses the port map's text into routes and keeps the installed list for look-ups from several
 * threads. ParseNetMap builds a fresh list and touches no shared state, so a bad text leaves the
 * installed map as it was. SetNetMap then replaces the list and RouteConnection searches it, both
 * under the store's one mutex.
 */
#include "platform/winsock/net_map.h"

#include "platform/winsock/endpoint_text.h"

#include <mutex>

namespace Winsock {
namespace {

constexpr char kSetting[] = "MOWRA_NET_MAP";

struct NetMapStore {
    std::mutex mutex;
    std::vector<NetRoute> routes;
};

// Never destroyed: a thread may still open a connection while the program
// exits and runs the destructors of statics.
NetMapStore& Store() {
    static NetMapStore* store = new NetMapStore;
    return *store;
}

// "a.b.c.d:port", port 1 to 65535.
bool ReadEndpoint(std::string_view text, Bsd::Endpoint& out) {
    const std::optional<mowra::net::Ipv4Endpoint> endpoint = mowra::net::ParseIpv4Endpoint(text);
    if (!endpoint) return false;
    out.address = endpoint->address;
    out.port = endpoint->port;
    return true;
}

std::string EndpointText(Bsd::Endpoint e) { return mowra::net::Ipv4Endpoint{e.address, e.port}.Text(); }

bool Same(Bsd::Endpoint a, Bsd::Endpoint b) { return a.address == b.address && a.port == b.port; }

}  // namespace

mowra::Result<std::vector<NetRoute>> ParseNetMap(const std::string& text) {
    std::vector<NetRoute> routes;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        NetRoute route;
        if (equals == std::string_view::npos || !ReadEndpoint(item.substr(0, equals), route.from) ||
            !ReadEndpoint(item.substr(equals + 1), route.to)) {
            return mowra::Error{std::string(kSetting) +
                                " must be ADDRESS:PORT=ADDRESS:PORT items (IPv4 addresses, ports 1 to "
                                "65535) separated by commas, not '" +
                                text + "'"};
        }
        for (const NetRoute& earlier : routes) {
            if (Same(earlier.from, route.from))
                return mowra::Error{std::string(kSetting) + " maps " + EndpointText(route.from) + " twice"};
        }
        routes.push_back(route);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        // Without this check the loop would end normally and accept the trailing comma.
        if (rest.empty()) return mowra::Error{std::string(kSetting) + " ends with a comma: '" + text + "'"};
    }
    return routes;
}

void SetNetMap(std::vector<NetRoute> routes) {
    NetMapStore& store = Store();
    // A look-up sees either the old routes or the new ones, not a mixture.
    std::lock_guard lock(store.mutex);
    store.routes = std::move(routes);
}

Bsd::Endpoint RouteConnection(Bsd::Endpoint to) {
    NetMapStore& store = Store();
    std::lock_guard lock(store.mutex);
    for (const NetRoute& route : store.routes) {
        // The result is not looked up again: with A=B,B=C a connection to A goes to B.
        if (Same(route.from, to)) return route.to;
    }
    return to;
}

}  // namespace Winsock

// Feeds arbitrary heads to the bridge's readers: the upgrade with its page
// token, and the check for a balancer's headers in a tunnelled request. A
// head from which the request parser would take a client address or an
// order must be seen as carrying a balancer's header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/request.h"
#include "server/web_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const mowra::server::BridgeRequest upgrade = mowra::server::ReadBridgeRequest(head);
    if (upgrade.badPage && !upgrade.page.empty()) __builtin_trap();
    if (!upgrade.page.empty()) {
        if (upgrade.page.size() < 16 || upgrade.page.size() > 128) __builtin_trap();
        const bool plain = std::all_of(upgrade.page.begin(), upgrade.page.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        if (!plain) __builtin_trap();
        if (mowra::server::PageAddress("192.0.2.1", upgrade.page).find(upgrade.page) != std::string_view::npos)
            __builtin_trap();
    }
    const bool proxy = mowra::server::HasProxyHeader(head);
    if (const auto parsed = mowra::server::ParseRequestHead(head); parsed)
        if ((!parsed->realAddress.empty() || parsed->order != 0) && !proxy) __builtin_trap();
    return 0;
}

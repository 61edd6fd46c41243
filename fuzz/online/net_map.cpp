// The port mapping setting: whatever the text, parsing either fails with a
// message naming the setting or gives routes with ports 1 to 65535, no
// address:port mapped twice, that print back to a text parsing the same.
#include "platform/winsock/net_map.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Text(Winsock::Bsd::Endpoint e) {
    return std::to_string(e.address >> 24) + "." + std::to_string((e.address >> 16) & 0xFF) + "." +
           std::to_string((e.address >> 8) & 0xFF) + "." + std::to_string(e.address & 0xFF) + ":" +
           std::to_string(e.port);
}

bool Same(Winsock::Bsd::Endpoint a, Winsock::Bsd::Endpoint b) { return a.address == b.address && a.port == b.port; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = Winsock::ParseNetMap(text);
    if (!parsed.Ok()) {
        if (parsed.Failure().message.find("MOWRA_NET_MAP") == std::string::npos) std::abort();
        return 0;
    }
    std::string printed;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        const auto& r = (*parsed)[i];
        if (r.from.port == 0 || r.to.port == 0) std::abort();
        for (std::size_t j = 0; j < i; ++j) {
            if (Same((*parsed)[j].from, r.from)) std::abort();
        }
        if (i > 0) printed += ",";
        printed += Text(r.from) + "=" + Text(r.to);
    }
    const auto again = Winsock::ParseNetMap(printed);
    if (!again.Ok() || again->size() != parsed->size()) std::abort();
    for (std::size_t i = 0; i < again->size(); ++i) {
        if (!Same((*again)[i].from, (*parsed)[i].from) || !Same((*again)[i].to, (*parsed)[i].to)) std::abort();
    }
    return 0;
}

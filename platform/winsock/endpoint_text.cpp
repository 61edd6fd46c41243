/*
 * Turns IPv4 endpoints into text and back, keeping the address as one host-order number. Reading
 * starts from the right: SplitHostPort cuts off and checks the port, then ParseIpv4Endpoint
 * consumes the rest one octet at a time. Both read their digits through ReadNumber, and a failure
 * comes back as an empty optional with no reason attached.
 */
#include "platform/winsock/endpoint_text.h"

#include <cstdio>

#include "base/whole_number.h"

namespace mowra::net {
namespace {

// A decimal number with no sign or spaces, at most `maxDigits` digits, within [low, high].
std::optional<unsigned> ReadNumber(std::string_view text, std::size_t maxDigits, unsigned low, unsigned high) {
    if (text.size() > maxDigits) return std::nullopt;
    const mowra::Result<std::int64_t> value = mowra::ParseWholeNumber(text, low, high);
    if (!value) return std::nullopt;
    return static_cast<unsigned>(*value);
}

}  // namespace

std::string Ipv4Endpoint::AddressText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

std::string Ipv4Endpoint::Text() const { return AddressText() + ":" + std::to_string(port); }

std::optional<std::uint16_t> SplitHostPort(std::string_view text, unsigned lowestPort, std::string_view& host) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<unsigned> port = ReadNumber(text.substr(colon + 1), 5, lowestPort, 65535);
    if (!port) return std::nullopt;
    // Written only on success. The view points into text and must not outlive it.
    host = text.substr(0, colon);
    return static_cast<std::uint16_t>(*port);
}

std::optional<Ipv4Endpoint> ParseIpv4Endpoint(std::string_view text, unsigned lowestPort) {
    std::string_view address;
    const std::optional<std::uint16_t> port = SplitHostPort(text, lowestPort, address);
    if (!port) return std::nullopt;
    Ipv4Endpoint out;
    for (int octet = 0; octet < 4; ++octet) {
        // The fourth number takes all that is left, so 1.2.3.4.55 hands "4.55" to ReadNumber,
        // which refuses it.
        const std::size_t dot = octet < 3 ? address.find('.') : address.size();
        if (dot == std::string_view::npos) return std::nullopt;
        const std::optional<unsigned> part = ReadNumber(address.substr(0, dot), 3, 0, 255);
        if (!part) return std::nullopt;
        out.address = (out.address << 8) | *part;
        address.remove_prefix(octet < 3 ? dot + 1 : dot);
    }
    out.port = *port;
    return out;
}

}  // namespace mowra::net

/*
 * Stores an IPv4 address as four octets in dotted order, in a heap array each object owns, and
 * converts it from text and to and from a 32-bit host-order number. Copies get their own array,
 * and assignment reuses the existing one. The text and number conversions leave the port alone;
 * Clear resets it too.
 */
#include "Web/IPMANAGER/tcptransport/ip_address.h"

#include <cctype>
#include <cstring>

namespace Transport {
namespace {

// One "%d" conversion: white space, an optional sign, at least one digit.
// Values beyond int saturate instead of overflowing; only the low byte is kept.
bool ScanInt(const char*& p, long long& value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Growth stops once v reaches 2^40, so v stays below about 1.1e13 and cannot overflow.
        // Later digits are still skipped, which leaves p at the separator.
        if (v < (1LL << 40)) v = v * 10 + (*p - '0');
        ++p;
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace

TIPAddress::TIPAddress() : octets(new unsigned char[4]()), port(0) {}

TIPAddress::TIPAddress(const TIPAddress& other) : octets(new unsigned char[4]), port(other.port) {
    std::memcpy(octets, other.octets, 4);
}

TIPAddress& TIPAddress::operator=(const TIPAddress& other) {
    // memmove keeps self-assignment well defined, where memcpy would not allow the overlap.
    std::memmove(octets, other.octets, 4);
    port = other.port;
    return *this;
}

TIPAddress::~TIPAddress() { delete[] octets; }

void TIPAddress::FromText(const std::string& text) {
    const char* p = text.c_str();
    long long parts[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return;
        if (!ScanInt(p, parts[i])) return;
    }
    // Out-of-range numbers wrap: 300 is stored as 44 and -1 as 255. Text after the fourth number
    // is ignored.
    for (int i = 0; i < 4; ++i) octets[i] = static_cast<unsigned char>(parts[i] & 0xFF);
}

void TIPAddress::Clear() {
    std::memset(octets, 0, 4);
    port = 0;
}

std::uint32_t TIPAddress::ToHostOrder() const {
    return (std::uint32_t{octets[0]} << 24) | (std::uint32_t{octets[1]} << 16) | (std::uint32_t{octets[2]} << 8) |
           std::uint32_t{octets[3]};
}

void TIPAddress::SetFromHostOrder(std::uint32_t value) {
    octets[0] = static_cast<unsigned char>(value >> 24);
    octets[1] = static_cast<unsigned char>(value >> 16);
    octets[2] = static_cast<unsigned char>(value >> 8);
    octets[3] = static_cast<unsigned char>(value);
}

void TIPAddress::GetOctets(unsigned char out[4]) const { std::memcpy(out, octets, 4); }

}  // namespace Transport

// An IPv4 address with a port.
#pragma once

#include <cstdint>
#include <string>

namespace Transport {

class TIPAddress {
public:
    TIPAddress();
    TIPAddress(const TIPAddress& other);
    TIPAddress& operator=(const TIPAddress& other);  // copies into the existing storage
    ~TIPAddress();

    // Reads "a.b.c.d" the way sscanf("%d.%d.%d.%d") does; stores the four
    // numbers (each cut to its low 8 bits) only when all four were read,
    // otherwise leaves the address as it was.
    void FromText(const std::string& text);
    void SetPort(int p) { port = p; }
    void Clear();
    // octets[0] in the top byte.
    std::uint32_t ToHostOrder() const;
    void SetFromHostOrder(std::uint32_t value);
    void GetOctets(unsigned char out[4]) const;

    unsigned char* octets;  // 4 bytes, dotted order
    int port;               // host byte order
};

}  // namespace Transport

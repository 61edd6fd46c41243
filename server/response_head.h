// Every answer the server writes itself - the game's, the site's, the
// bridge's refusal - starts here: one place for the status line and the
// headers all of them carry, so that they cannot drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mowra::server {

// "HTTP/1.x CODE REASON" and "Server: mowra-server", then the headers added
// in order, then the empty line. `version` is 10 or 11 (anything above 10
// answers as 1.1).
class ResponseHead {
public:
    ResponseHead(unsigned status, unsigned version);
    ResponseHead& Add(std::string_view name, std::string_view value);
    ResponseHead& Add(std::string_view name, std::uint64_t value);
    // The head with its empty line, and `body` after it; the head is
    // spent.
    std::string Done(std::string_view body = {});

private:
    std::string text_;
};

// A whole response closing its connection, head and body in one buffer,
// written in one call: Server, Content-Type, Connection: close and
// Content-Length, in the order Beast writes them.
std::string FormatHttpResponse(unsigned version, unsigned status, std::string_view type, std::string_view body);

}  // namespace mowra::server

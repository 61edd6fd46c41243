// The header blocks measured by the HTTP benchmarks, as the transport hands them
// over: everything before the empty line that ends a header.
#pragma once

#include <string>

namespace bench_http {

// A game-server reply: status line and five header lines.
inline const std::string kReplyHeader =
    "HTTP/1.0 200 OK\r\n"
    "Server: mowra-server\r\n"
    "Date: Mon, 06 May 2024 12:00:00 GMT\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 42\r\n"
    "Connection: close";

// A request line whose query holds ten parameters, some of them escaped.
inline const std::string kRequestLine =
    "GET /mowra/index.php?user=player%201&reg=1&ver=092&wait=1&move=3&game=4%2C5%2C6"
    "&lang=en&name=a+b&token=0f9e8d7c&seq=17 HTTP/1.0";

}  // namespace bench_http

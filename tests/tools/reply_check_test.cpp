// Reading the status line of a reply, the one piece of HTTP mowra-client
// reads itself.
#include <gtest/gtest.h>

#include "tools/mowra-client/reply_check.h"

namespace {

using mowra::client_tool::ReplyStatusCode;

// The code must be exactly three digits, on the same line as the version, and followed by a space,
// a line end or the end of the text: "200" passes, "2000" and "20" give -1. Several spaces before
// it are allowed, but a space before HTTP or lower case is not.
TEST(ReplyStatusCode, ReadsTheCodeOfAStatusLineOnly) {
    struct Case {
        const char* reply;
        int code;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", 200},
        {"HTTP/1.1 404 Not Found\r\n", 404},
        {"HTTP/1.0 200\r\n", 200},
        {"HTTP/1.0 200", 200},
        {"HTTP/1.0   503 Busy\n", 503},
        {"HTTP/1.0 2000 OK\r\n", -1},
        {"HTTP/1.0 20 OK\r\n", -1},
        {"HTTP/1.0 2x0 OK\r\n", -1},
        {"HTTP/1.0\r\n200 OK\r\n", -1},
        {"HTTP/1.0", -1},
        {"HTTP/", -1},
        {"http/1.0 200 OK\r\n", -1},
        {" HTTP/1.0 200 OK\r\n", -1},
        {"SVCMD=[ACK]", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplyStatusCode(c.reply), c.code) << c.reply;
}

}  // namespace

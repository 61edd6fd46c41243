/*
 * Feeds literal header text to CMessage and CRequest and compares the fields, the query and the
 * written response with exact expected values. A header block goes through CMessage::ParseHeader,
 * which treats its first line as a request line and hands the later lines to the fields registered
 * by name. Parsing adds to what an object already holds, so table-driven tests build a fresh
 * object for each case, while the accumulation tests reuse one on purpose. The ToString tests
 * cover the way back, where a message yields text only after its response has been marked present.
 */
#include "http/message.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using namespace std::string_literals;
using Query = std::map<std::string, std::string>;

// Names of the registered fields that are marked present.
std::set<std::string> PresentFields(const HTTP::CMessage& message) {
    std::set<std::string> names;
    // Presence is tracked apart from the value, so a field with an empty value can still be listed
    // here.
    for (const auto& [name, field] : message.GetFields())
        if (field->IsPresent()) names.insert(name);
    return names;
}

TEST(CMessage, RegistersTheTenHeaderFields) {
    HTTP::CMessage message;
    std::set<std::string> names;
    for (const auto& [name, field] : message.GetFields()) {
        names.insert(name);
        EXPECT_EQ(field->GetName(), name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Accept-Encoding", "Connection", "Content-Length", "Content-Type",
                                            "Cookie", "Host", "Referer", "Server", "User-Agent"}));
    // Compares addresses: the map must point at the message's own cookie member, so a change made
    // through the map shows in the getter.
    EXPECT_EQ(message.GetFields().at("Cookie"), &message.GetCookies());
    // The request and response have empty names and are absent from the ten above, so no header
    // line can address them by name.
    EXPECT_EQ(message.GetRequest().GetName(), "");
    EXPECT_EQ(message.GetResponse().GetName(), "");
}

TEST(ParseHeader, StatusLineIsReadAsARequestLine) {
    HTTP::CMessage message;
    message.ParseHeader("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 42");
    const auto& request = message.GetRequest();
    // The tokens are taken by position: "HTTP/1.1" matches no method, "200" lands in the path and
    // "OK" in the version.
    EXPECT_EQ(request.GetMethod(), HTTP::UNKNOWN);
    EXPECT_EQ(request.GetPath(), "200");
    EXPECT_EQ(request.GetVersion(), "OK");
    EXPECT_FALSE(request.IsPresent());
    EXPECT_EQ(message.GetContentType().GetValue(), "text/html");
    // Content-Length alone sizes the body: 42 zero bytes stand there before any content is
    // supplied.
    EXPECT_EQ(message.GetContent().GetBody(), std::string(42, '\0'));
    EXPECT_EQ(PresentFields(message), (std::set<std::string>{"Content-Type", "Content-Length"}));
}

// One header block each, after the start line "S"; what the fields hold after it.
TEST(ParseHeader, HeaderLines) {
    const struct {
        const char* what;
        std::string lines;
        std::string host;
        std::string referer;
        std::set<std::string> present;
    } cases[] = {
        {"colon inside a value", "Host: a:80", "a:80", "", {"Host"}},
        {"white space trimmed", "Host: \t a b \t", "a b", "", {"Host"}},
        {"lower-case name", "host: a\r\nreferer: b", "", "", {}},
        {"name trimmed", " Host : a", "a", "", {"Host"}},
        {"bare line feeds", "Host: a\nReferer: b\n", "a", "b", {"Host", "Referer"}},
        {"mixed line ends", "Host: a\r\nReferer: b\nAccept: c", "a", "b", {"Host", "Referer", "Accept"}},
        {"empty value", "Referer:", "", "", {"Referer"}},
        {"empty value with line end", "Referer:\r\nHost: h", "h", "", {"Referer", "Host"}},
        {"trailing line end", "Host: a\r\n", "a", "", {"Host"}},
        {"unknown headers skipped", "X-Any: 1\r\nHost: a\r\nDate: now", "a", "", {"Host"}},
        {"later value wins", "Host: a\r\nHost: b", "b", "", {"Host"}},
        {"line without colon, CRLF", "Host\r\nReferer: r", "", "r", {"Host", "Referer"}},
        // With a bare line feed the line feed is the separator: the next line is the value.
        {"line without colon, LF", "Host\nReferer: r\r\n", "Referer: r", "", {"Host"}},
        {"carriage return inside a value", "Host: a\rb", "ab", "", {"Host"}},
        {"last name without colon", "Referer", "", "", {"Referer"}},
        {"empty CRLF lines", "\r\n\r\nHost: a", "a", "", {"Host"}},
        {"empty LF line takes the next line as its value", "\nHost: a", "", "", {}},
    };
    for (const auto& c : cases) {
        HTTP::CMessage message;
        // The "S" line uses up the start-line slot, so each case begins at its first header.
        // "Host: a:80" splits at both colons, yet the value comes back whole as "a:80"; in "a\rb"
        // the carriage return is dropped and the pieces join to "ab".
        message.ParseHeader("S\r\n" + c.lines);
        EXPECT_EQ(message.GetHost().GetValue(), c.host) << c.what;
        EXPECT_EQ(message.GetReferer().GetValue(), c.referer) << c.what;
        // Tells apart two cases with the same empty value: "Referer:" marks the field present,
        // while lower-case "referer: b" matches no field and marks nothing.
        EXPECT_EQ(PresentFields(message), c.present) << c.what;
    }
}

TEST(ParseHeader, BlockWithoutLineEndIsAllStartLine) {
    HTTP::CMessage message;
    message.ParseHeader("GET /p HTTP/1.0\nHost: a");
    EXPECT_EQ(message.GetRequest().GetMethod(), HTTP::GET);
    // Without a CRLF the whole text is split at spaces: "GET", "/p", "HTTP/1.0\nHost:" and "a".
    // The third token is the version, line feed included, and the fourth is ignored.
    EXPECT_EQ(message.GetRequest().GetVersion(), "HTTP/1.0\nHost:");
    EXPECT_EQ(message.GetHost().GetValue(), "");
    EXPECT_TRUE(PresentFields(message).empty());
}

TEST(ParseHeader, ListsAndStateAccumulateAcrossBlocks) {
    HTTP::CMessage message;
    message.ParseHeader("GET /a?x=1 HTTP/1.0\r\nAccept-Encoding: gzip\r\nCookie: a=1\r\nContent-Length: 3");
    message.ParseHeader("POST\r\nAccept-Encoding: br, deflate\r\nCookie: b=2\r\nConnection: Keep-Alive");
    const auto& request = message.GetRequest();
    EXPECT_EQ(request.GetMethod(), HTTP::POST);
    EXPECT_EQ(request.GetPath(), "/a");  // the second line had no target
    EXPECT_EQ(request.GetVersion(), "HTTP/1.0");
    EXPECT_EQ(request.GetQuery(), (Query{{"x", "1"}}));
    // One entry from the first block plus two from the second; a repeated list header appends
    // instead of replacing.
    EXPECT_EQ(message.GetAcceptEncodings().size(), 3u);
    EXPECT_EQ(message.GetCookies().size(), 2u);
    // The second block has no Content-Length, so the size set by the first one stays.
    EXPECT_EQ(message.GetContent().GetBody().size(), 3u);
    EXPECT_TRUE(message.GetConnection().IsKeepAlive());
    EXPECT_EQ(PresentFields(message),
              (std::set<std::string>{"Accept-Encoding", "Cookie", "Content-Length", "Connection"}));
}

TEST(ParseHeader, OversizedOrNegativeContentLengthLeavesTheBody) {
    HTTP::CMessage message;
    // A known size of 4 comes first, so a refused length can be told from one that empties the
    // body.
    message.ParseHeader("S\r\nContent-Length: 4");
    // The 20-digit value is beyond int range, and 16777216 shows that the limit lies well below
    // the int maximum.
    for (const char* length : {"-1", "2147483647", "99999999999999999999", "16777216"}) {
        message.ParseHeader("S\r\nContent-Length: "s + length);
        EXPECT_EQ(message.GetContent().GetBody().size(), 4u) << length;
    }
}

TEST(CRequestParse, RequestLines) {
    const struct {
        std::string line;
        HTTP::RequestMethod method;
        std::string path;
        std::string version;
        Query query;
    } cases[] = {
        {"get /a%20b?x=1&y=%41 HTTP/1.0", HTTP::GET, "/a b", "HTTP/1.0", {{"x", "1"}, {"y", "A"}}},
        {"GET  /x HTTP/1.0", HTTP::GET, "", "/x", {}},
        {"Post /p", HTTP::POST, "/p", "", {}},
        {"HEAD / HTTP/1.1 extra tokens", HTTP::HEAD, "/", "HTTP/1.1", {}},
        {"PUT /x", HTTP::UNKNOWN, "/x", "", {}},
        {"", HTTP::UNKNOWN, "/", "", {}},
        {"GET", HTTP::GET, "/", "", {}},
        {"GET /a%3Fb?c=%3F", HTTP::GET, "/a?b", "", {{"c", "?"}}},  // split first, decode after
        {"GET /a?b=%26c", HTTP::GET, "/a", "", {{"b", "&c"}}},
        {"GET /?a&b=2", HTTP::GET, "/", "", {{"b", "2"}}},
        {"GET /?a=", HTTP::GET, "/", "", {{"a", ""}}},
        {"GET /?=5", HTTP::GET, "/", "", {{"", "5"}}},
        {"GET /?a=1=2&&b==3", HTTP::GET, "/", "", {{"a", "2"}, {"b", "3"}}},
        {"GET /?a=1?b=2", HTTP::GET, "/", "", {{"a", "2"}}},  // only the first "?" splits
        {"GET /p?a+b=c+d", HTTP::GET, "/p", "", {{"a b", "c d"}}},
        {"GET /p%00q?a=b%00c", HTTP::GET, "/p", "", {{"a", "b"}}},
    };
    for (const auto& c : cases) {
        // Query parameters survive a second Parse, so a shared request would leak them from one
        // case into the next.
        HTTP::CRequest request;
        request.Parse(c.line);
        EXPECT_EQ(request.GetMethod(), c.method) << c.line;
        // An empty token counts: in "GET  /x HTTP/1.0" the path is the nothing between the two
        // spaces and "/x" becomes the version. A missing token leaves the default "/".
        EXPECT_EQ(request.GetPath(), c.path) << c.line;
        EXPECT_EQ(request.GetVersion(), c.version) << c.line;
        // Each value overwrites the one before it under the same name. "a=1?b=2" splits into a,
        // "1?b" and 2, so a ends as "2"; a name without "=" adds no entry.
        EXPECT_EQ(request.GetQuery(), c.query) << c.line;
    }
}

TEST(CRequestParse, QueryParametersAccumulateAcrossLines) {
    HTTP::CRequest request;
    request.Parse("GET /?a=1&b=2 HTTP/1.0");
    // Overwrites a with 3 and leaves b from the first line in place.
    request.Parse("GET /?a=3");
    EXPECT_EQ(request.GetQuery(), (Query{{"a", "3"}, {"b", "2"}}));  // parameters accumulate
}

TEST(CRequestToString, WritesMethodEscapedPathAndVersion) {
    HTTP::CRequest request;
    EXPECT_EQ(request.ToString(), "UNKNOWN %u002F HTTP/1.1\r\n");
    request.Parse("get /a%20b?x=1 HTTP/1.0");
    // The path is stored decoded as "/a b", and each of its four characters is written as an
    // escape. The parsed version and the query do not appear in the output.
    EXPECT_EQ(request.ToString(), "GET %u002F%u0061%u0020%u0062 HTTP/1.1\r\n");
}

TEST(CMessageToString, WritesAResponseOnlyWhenMarked) {
    HTTP::CMessage message;
    EXPECT_EQ(message.ToString(), "");
    message.GetResponse().SetStatus(200);
    message.GetResponse().SetPresent();
    // Connection and Content-Length are written with their defaults although neither was marked
    // present.
    EXPECT_EQ(message.ToString(), "HTTP/1.0 200\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

TEST(CMessageToString, WritesEveryResponsePartInOrder) {
    HTTP::CMessage message;
    message.GetResponse().SetStatus(404);
    message.GetResponse().SetPresent();
    // Parsing a request after the response is set up leaves the status and the mark alone.
    // Connection is echoed in the reply, while Host and User-Agent are not.
    message.ParseHeader("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: h\r\nUser-Agent: u");
    // Set in the order b, a but written a, b: cookies come out sorted by name.
    message.GetCookies().SetCookie("b", "2");
    message.GetCookies().SetCookie("a", "1");
    message.GetServer().SetValue("mowra");
    message.GetServer().SetPresent();
    message.GetContentType().SetValue("text/plain");
    message.GetContentType().SetPresent();
    // The body needs no mark and no explicit length; the 11 in Content-Length is counted from
    // these bytes.
    message.GetContent().SetBody("SVCMD=[ACK]");
    EXPECT_EQ(message.ToString(),
              "HTTP/1.0 404\r\n"
              "Connection: Keep-Alive\r\n"
              "Set-Cookie: a=1\r\n"
              "Set-Cookie: b=2\r\n"
              "Server: mowra\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Length: 11\r\n"
              "\r\n"
              "SVCMD=[ACK]");
}

}  // namespace

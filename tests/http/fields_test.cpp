#include "http/fields.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(FieldRegistry, FieldsEnterUnderTheirNamesOnlyWithARegistry) {
    HTTP::FieldRegistry registry;
    HTTP::CHost host(&registry);
    HTTP::CContent content(&registry);
    HTTP::CHost unregistered(nullptr);

    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.at("Host"), &host);
    EXPECT_EQ(registry.at("Content-Length"), &content);
    EXPECT_EQ(host.GetName(), "Host");
    EXPECT_EQ(unregistered.GetName(), "");
    EXPECT_FALSE(host.IsPresent());
}

TEST(FieldRegistry, TheFieldConstructedLastKeepsTheName) {
    HTTP::FieldRegistry registry;
    HTTP::CReferer first(&registry);
    HTTP::CReferer second(&registry);
    EXPECT_EQ(registry.at("Referer"), &second);
    EXPECT_EQ(first.GetName(), "Referer");  // the earlier field is replaced, not changed
}

TEST(CConnection, OnlyExactKeepAliveSetsTheFlag) {
    HTTP::CConnection connection(nullptr);
    EXPECT_EQ(connection.ToString(), "Connection: close\r\n");
    for (const char* ignored : {"keep-alive", "close", " Keep-Alive", ""}) {
        connection.Parse(ignored);
        EXPECT_FALSE(connection.IsKeepAlive()) << ignored;
        EXPECT_FALSE(connection.IsPresent()) << ignored;
    }
    connection.Parse("Keep-Alive");
    EXPECT_TRUE(connection.IsPresent());
    EXPECT_EQ(connection.ToString(), "Connection: Keep-Alive\r\n");
    connection.Parse("close");  // once set it stays
    EXPECT_EQ(connection.ToString(), "Connection: Keep-Alive\r\n");
}

std::vector<std::string> Entries(const HTTP::CAcceptEncodings& encodings) {
    std::vector<std::string> values;
    for (const auto& entry : encodings) values.push_back(entry.GetValue());
    return values;
}

TEST(CAcceptEncodings, SplitsAtEveryCommaAndWritesWhenPresent) {
    const struct {
        std::string value;
        std::vector<std::string> entries;
        std::string written;
    } cases[] = {
        {"gzip, deflate", {"gzip", "deflate"}, "Accept-Encoding: gzip, deflate\r\n"},
        {"gzip,,deflate", {"gzip", "", "deflate"}, "Accept-Encoding: gzip, , deflate\r\n"},
        {"", {}, ""},  // Boost gives no token at all for empty text
        {",gzip,", {"", "gzip", ""}, "Accept-Encoding: , gzip, \r\n"},
        {"gzip;q=0.5", {"gzip;q=0.5"}, "Accept-Encoding: gzip;q=0.5\r\n"},
    };
    for (const auto& c : cases) {
        HTTP::CAcceptEncodings encodings(nullptr);
        encodings.Parse(c.value);
        EXPECT_EQ(Entries(encodings), c.entries) << c.value;
        EXPECT_EQ(encodings.ToString(), "") << "not present yet: " << c.value;
        encodings.SetPresent();
        EXPECT_EQ(encodings.ToString(), c.written);
    }
}

TEST(CAcceptEncodings, AccumulatesAndWritesNothingWhenEmpty) {
    HTTP::CAcceptEncodings encodings(nullptr);
    encodings.SetPresent();
    EXPECT_EQ(encodings.ToString(), "");
    encodings.Parse("gzip");
    encodings.Parse("br, deflate");
    EXPECT_EQ(Entries(encodings), (std::vector<std::string>{"gzip", "br", "deflate"}));
}

// A peer that sends new entries in every message fills the list and the map
// up to their caps and no further; what was held first stays.
TEST(GrowingFields, StopAtTheirCaps) {
    HTTP::CAcceptEncodings encodings(nullptr);
    HTTP::CCookies cookies(nullptr);
    for (int message = 0; message < 1000; ++message) {
        const std::string n = std::to_string(message);
        encodings.Parse("e" + n + ", f" + n);
        cookies.Parse("c" + n + "=1; d" + n + "=2");
    }
    ASSERT_EQ(encodings.size(), HTTP::CAcceptEncodings::kMostEntries);
    EXPECT_EQ(encodings.front().GetValue(), "e0");
    EXPECT_EQ(encodings.back().GetValue(), "f15");
    ASSERT_EQ(cookies.size(), HTTP::CCookies::kMostCookies);
    EXPECT_EQ(cookies.count("c0"), 1u);
    EXPECT_EQ(cookies.count("d15"), 1u);
    EXPECT_EQ(cookies.count("c16"), 0u);

    // A full map still takes a new value for a name it holds.
    cookies.Parse("c0=new");
    EXPECT_EQ(cookies.at("c0").GetValue(), "new");
    EXPECT_EQ(cookies.size(), HTTP::CCookies::kMostCookies);
}

TEST(CCookies, PairsTokensByPositionAndDecodesValuesOnly) {
    using Map = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::string value;
        Map stored;
    } cases[] = {
        {"a=1; b=x%20y", {{"a", "1"}, {"b", "x y"}}},
        {"a=1; b", {{"a", "1"}}},
        {"a; b=2", {{"a", "b"}}},
        {"x%41=1", {{"x%41", "1"}}},
        {"b=2; a=1; b=3", {{"a", "1"}, {"b", "3"}}},
        {";;=;", {}},
        {" s = v+w ", {{"s", "v w"}}},
    };
    for (const auto& c : cases) {
        HTTP::CCookies cookies(nullptr);
        cookies.Parse(c.value);
        Map stored;
        for (const auto& [name, cookie] : cookies) {
            stored.emplace_back(name, cookie.GetValue());
            EXPECT_FALSE(cookie.IsPresent());
        }
        EXPECT_EQ(stored, c.stored) << c.value;
    }
}

TEST(CCookies, WritesSetCookieLinesWithPresentValuesOnly) {
    HTTP::CCookies cookies(nullptr);
    cookies.Parse("a=1");
    EXPECT_EQ(cookies.ToString(), "Set-Cookie: a=\r\n");  // parsed cookies are not marked present
    cookies.SetCookie("session", "42");
    EXPECT_EQ(cookies.ToString(), "Set-Cookie: a=\r\nSet-Cookie: session=42\r\n");
    cookies.Parse("c=3");  // earlier entries stay
    EXPECT_EQ(cookies.size(), 3u);
    EXPECT_EQ(HTTP::CCookies(nullptr).ToString(), "");
}

TEST(CContent, ResizesTheBodyKeepingItsBytes) {
    const struct {
        std::string before;
        std::string value;
        std::string after;
    } cases[] = {
        {"", "5", "\0\0\0\0\0"s},
        {"", "abc", ""},
        {"hello", "10", "hello\0\0\0\0\0"s},
        {"hello", "3", "hel"},
        {"hello", "0", ""},
        // Lengths that no body can or should have leave it as it was.
        {"hello", "-1", "hello"},
        {"hello", "99999999999", "hello"},
        {"hello", std::to_string(HTTP::CContent::kMaxBodyLength + 1), "hello"},
    };
    for (const auto& c : cases) {
        HTTP::CContent content(nullptr);
        content.SetBody(c.before);
        content.Parse(c.value);
        EXPECT_EQ(content.GetBody(), c.after) << c.before << " <- " << c.value;
    }
    HTTP::CContent content(nullptr);
    content.Parse(std::to_string(HTTP::CContent::kMaxBodyLength));
    EXPECT_EQ(content.GetBody().size(), static_cast<std::size_t>(HTTP::CContent::kMaxBodyLength));
}

TEST(CContent, WritesLengthEmptyLineAndBodyPresentOrNot) {
    HTTP::CContent content(nullptr);
    EXPECT_EQ(content.ToString(), "Content-Length: 0\r\n\r\n");
    content.SetBody("hello");
    EXPECT_EQ(content.ToString(), "Content-Length: 5\r\n\r\nhello");
    content.SetBody("a\0b"s);
    EXPECT_EQ(content.ToString(), "Content-Length: 3\r\n\r\na\0b"s);
}

TEST(WrittenOnlyWhenPresent, ContentTypeAndServer) {
    HTTP::CContentType type(nullptr);
    type.Parse("text/html");
    EXPECT_EQ(type.GetValue(), "text/html");
    EXPECT_EQ(type.ToString(), "");
    type.SetPresent();
    EXPECT_EQ(type.ToString(), "Content-Type: text/html\r\n");

    HTTP::CServer server(nullptr);
    server.SetValue("S");
    server.Parse("Other");  // a peer's Server header is ignored
    EXPECT_EQ(server.GetValue(), "S");
    EXPECT_EQ(server.ToString(), "");
    server.SetPresent();
    EXPECT_EQ(server.ToString(), "Server: S\r\n");
}

TEST(ReadOnlyFields, KeepTheValueAndWriteNothing) {
    HTTP::CHost host(nullptr);
    HTTP::CReferer referer(nullptr);
    HTTP::CUserAgent agent(nullptr);
    HTTP::CAccept accept(nullptr);
    host.Parse("h:80");
    referer.Parse("r");
    agent.Parse("Mowra(v092)");
    accept.Parse("*/*");
    for (HTTP::CBaseField* field : std::initializer_list<HTTP::CBaseField*>{&host, &referer, &agent, &accept})
        field->SetPresent();
    EXPECT_EQ(host.GetValue(), "h:80");
    EXPECT_EQ(referer.GetValue(), "r");
    EXPECT_EQ(agent.GetValue(), "Mowra(v092)");
    EXPECT_EQ(host.ToString() + referer.ToString() + agent.ToString() + accept.ToString(), "");
}

TEST(CCookie, CopiesCarryPresenceNameAndValue) {
    HTTP::CCookie cookie;
    cookie.Parse("v");
    cookie.SetPresent();
    const HTTP::CCookie copy = cookie;
    EXPECT_TRUE(copy.IsPresent());
    EXPECT_EQ(copy.ToString(), "v");
    EXPECT_EQ(copy.GetName(), "");
}

}  // namespace

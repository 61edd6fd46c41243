// The library's five splitting settings must give exactly the tokens Boost's own
// char_separator gives when set up as the header, request-line, query, encoding
// and cookie parsers need. The reference separators are spelled out here, not
// taken from the library.
#include "http/fields.h"
#include "http/text.h"
#include "http/tokenizer.h"

#include <boost/tokenizer.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Tokens = std::vector<std::string>;

Tokens Library(const std::string& text, HTTP::Split use) {
    const auto tokens = HTTP::Tokenize(text, use);
    return Tokens(tokens.begin(), tokens.end());
}

Tokens Boost(const std::string& text, const boost::char_separator<char>& separator) {
    const boost::tokenizer<boost::char_separator<char>> tokens(text, separator);
    return Tokens(tokens.begin(), tokens.end());
}

struct Setting {
    const char* name;
    HTTP::Split use;
    boost::char_separator<char> reference;
};

const Setting kSettings[] = {
    {"header lines", HTTP::Split::HeaderLines, boost::char_separator<char>(":\r\n", ":\n", boost::keep_empty_tokens)},
    {"request line", HTTP::Split::RequestLine, boost::char_separator<char>(" ", "", boost::keep_empty_tokens)},
    {"query string", HTTP::Split::QueryString, boost::char_separator<char>("=& ", "=&", boost::keep_empty_tokens)},
    {"accept-encoding", HTTP::Split::AcceptEncoding, boost::char_separator<char>(",", "", boost::keep_empty_tokens)},
    {"cookie string", HTTP::Split::CookieString, boost::char_separator<char>("=;", "=;", boost::drop_empty_tokens)},
};

// Awkward for at least one setting each: empty pieces, delimiters at the ends,
// runs of delimiters, lone line feeds and carriage returns.
const std::string kAwkward[] = {
    "",
    "\n",
    "\r",
    "\r\n",
    "\n\n",
    ":",
    "::",
    " ",
    "  ",
    ",",
    ",,",
    "=",
    "&",
    ";",
    "=;=;",
    "&&==",
    "a",
    "a:",
    ":a",
    " a ",
    ",a,",
    "a,,b",
    "a , b",
    "a=&b",
    "a==b&&c",
    "=5",
    "a=1 2",
    "a=1; b=x%20y",
    "a;;b==c;",
    "; =",
    "Host: a:80\r\nReferer: r",
    "Host: a\r\n\r\nX",
    "Referer:\r\n",
    "A\nB: c\n",
    "\r\r\n\n:",
    "GET  /x HTTP/1.0",
    " GET /a?b HTTP/1.1 ",
    "k\0v:w"s,
};

TEST(Tokenizer, EverySettingMatchesBoostOnAwkwardText) {
    for (const auto& setting : kSettings)
        for (const auto& text : kAwkward)
            EXPECT_EQ(Library(text, setting.use), Boost(text, setting.reference))
                << setting.name << " on '" << text << "'";
}

// The reference above is only as good as its settings; these hand-written
// sequences pin the behaviour the parsers are built on.
TEST(Tokenizer, KnownSequences) {
    const struct {
        HTTP::Split use;
        std::string text;
        Tokens expected;
    } cases[] = {
        {HTTP::Split::HeaderLines,
         "Host: a:80\r\nReferer: r",
         {"Host", ":", " a", ":", "80", "", "\n", "Referer", ":", " r"}},
        {HTTP::Split::HeaderLines, "a\nb", {"a", "\n", "b"}},
        {HTTP::Split::HeaderLines, "\n", {"", "\n", ""}},
        {HTTP::Split::RequestLine, "GET  /x", {"GET", "", "/x"}},
        {HTTP::Split::RequestLine, "", {}},  // empty text has no token, even when empty tokens are kept
        {HTTP::Split::QueryString, "a&b=2", {"a", "&", "b", "=", "2"}},
        {HTTP::Split::QueryString, "a=1 2", {"a", "=", "1", "2"}},
        {HTTP::Split::QueryString, "=5", {"", "=", "5"}},
        {HTTP::Split::AcceptEncoding, "gzip,,deflate", {"gzip", "", "deflate"}},
        {HTTP::Split::AcceptEncoding, ",", {"", ""}},
        {HTTP::Split::CookieString, "a=1; b", {"a", "1", " b"}},
        {HTTP::Split::CookieString, ";=;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Library(c.text, c.use), c.expected) << "'" << c.text << "'";
}

// The Accept-Encoding parser keeps one entry per token, trimmed, in order.
TEST(Tokenizer, AcceptEncodingEntriesFollowBoostTokens) {
    const boost::char_separator<char> reference(",", "", boost::keep_empty_tokens);
    for (const auto& text : kAwkward) {
        HTTP::CAcceptEncodings encodings(nullptr);
        encodings.Parse(text);
        Tokens entries;
        for (const auto& entry : encodings) entries.push_back(entry.GetValue());
        Tokens expected = Boost(text, reference);
        for (auto& token : expected) HTTP::Trim(token);
        EXPECT_EQ(entries, expected) << "'" << text << "'";
    }
}

}  // namespace

// What the static site decides about a file without sending it: types,
// caching, the coding a request's Accept-Encoding chooses, validators.
#include <gtest/gtest.h>

#include "server/web_files.h"

namespace mowra::server {
namespace {

// The type follows from the last extension alone, so the hash in "mowra.3f9a01bc2d.js" changes
// nothing, and "index.html.gz" counts as plain bytes because its last extension is .gz. A
// compressed copy sent in place of a page therefore needs its type taken from the page's own name.
// A name without an extension, such as "README", gets the same fallback.
TEST(WebFiles, TypesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"page.css", "text/css; charset=utf-8"},
        {"mowra.3f9a01bc2d.js", "text/javascript; charset=utf-8"},
        {"mowra.3f9a01bc2d.wasm", "application/wasm"},
        {"files.json", "application/json"},
        {"mowra.webmanifest", "application/manifest+json"},
        {"icon.png", "image/png"},
        {"favicon.svg", "image/svg+xml"},
        {"sc1_data.pak", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"index.html.gz", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(ContentType(name), type) << name;
}

// A hash is exactly ten lower-case hex digits between a non-empty stem and a last, non-empty
// extension; the stem may hold dots itself, as "mowra.worker" does. The false cases matter most: a
// name wrongly taken as hashed would stay in browsers' caches after its content had changed.
TEST(WebFiles, OnlyNamesThatCarryAHashAreCachedForAYear) {
    const std::pair<const char*, bool> cases[] = {
        {"mowra.3f9a01bc2d.wasm", true},
        {"sc1_data.0123456789.pak", true},
        {"mowra.worker.abcdef0123.js", true},
        {"mowra.wasm", false},
        {"index.html", false},
        {"files.json", false},
        {"mowra.3F9A01BC2D.wasm", false},   // upper case: not what the publish step writes
        {"mowra.3f9a01bc2.wasm", false},    // nine digits
        {"mowra.3f9a01bc2de.wasm", false},  // eleven
        {"3f9a01bc2d.wasm", false},         // no stem
        {".3f9a01bc2d.wasm", false},
        {"mowra.3f9a01bc2d.", false},  // no extension
        {"mowra.3f9a01bc2g.wasm", false},
    };
    for (const auto& [name, hashed] : cases) {
        EXPECT_EQ(IsHashedName(name), hashed) << name;
        // The long form is 31536000 s, which is 365 days of 86400 s.
        EXPECT_EQ(CacheControl(name), hashed ? "public, max-age=31536000, immutable" : "no-cache") << name;
    }
}

// The two flags say which compressed copies lie beside the file, so one header can lead to
// different choices.
struct CodingCase {
    const char* header;
    bool brotli;
    bool gzip;
    Coding chosen;
};

// The highest weight among the copies at hand wins, and a coding without a weight counts as 1. On
// a tie brotli comes before gzip, and gzip before the file as it is. In "*;q=0.5, br;q=0" the
// exact entry rules brotli out and gzip takes the star's 0.5.
TEST(WebFiles, TheRequestsWeightsChooseTheCopy) {
    const CodingCase cases[] = {
        {"", true, true, Coding::Identity},  // no header: the file as it is
        {"gzip, deflate, br", true, true, Coding::Brotli},
        {"gzip, deflate, br", false, true, Coding::Gzip},
        {"gzip, deflate, br", false, false, Coding::Identity},
        {"gzip", true, true, Coding::Gzip},
        {"br", false, true, Coding::Identity},
        {"gzip;q=1.0, br;q=0.5", true, true, Coding::Gzip},
        {"br;q=0, gzip", true, true, Coding::Gzip},
        {"br;q=0, gzip;q=0", true, true, Coding::Identity},
        {"*", true, true, Coding::Brotli},
        {"*;q=0.5, br;q=0", true, true, Coding::Gzip},
        {"identity;q=1, gzip;q=0.5", true, true, Coding::Identity},
        {"identity;q=0, gzip;q=0.001", true, true, Coding::Gzip},
        {"GZIP", true, true, Coding::Gzip},
        {" gzip ; q=0.8 , br ; q = 0.9 ", true, true, Coding::Brotli},
        {"gzip;q=2", true, true, Coding::Identity},       // a weight out of range is 0
        {"gzip;q=0.1234", true, true, Coding::Identity},  // four decimals: not a weight
        {"gzip;q=abc, br", true, true, Coding::Brotli},
        {"br;level=5", true, true, Coding::Brotli},  // other parameters are ignored
        {",,,", true, true, Coding::Identity},
        {"g(z)ip, br", true, true, Coding::Brotli},  // not a token: skipped
        {"*;q=0", true, true, Coding::Identity},     // nothing acceptable: still the file
    };
    for (const CodingCase& c : cases)
        EXPECT_EQ(ChooseCoding(c.header, c.brotli, c.gzip), c.chosen)
            << "'" << c.header << "' br " << c.brotli << " gzip " << c.gzip;
}

TEST(WebFiles, AcceptEncodingReadsABoundedNumberOfEntries) {
    std::string header;
    for (int i = 0; i < 1000; ++i) header += "x" + std::to_string(i) + ", ";
    // The one useful entry comes last, after 1000 unknown names. Parsing stops at the bound, so br
    // is never seen and the file goes out uncompressed.
    header += "br";
    EXPECT_EQ(ParseAcceptEncoding(header).size(), kMostAcceptedCodings);
    EXPECT_EQ(ChooseCoding(header, true, true), Coding::Identity);
}

TEST(WebFiles, HttpDatesRoundTrip) {
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), std::optional<std::time_t>(784111777));
    // Only the fixed-width GMT form is read. The two older HTTP date forms, another zone, a
    // one-digit day, an unknown month, an hour of 25 and a stray letter each give no date instead
    // of a guessed one.
    for (const char* bad :
         {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Now 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
          "Sun, 0x Nov 1994 08:49:37 GMT"})
        EXPECT_FALSE(ParseHttpDate(bad).has_value()) << bad;
}

TEST(WebFiles, ConditionalRequests) {
    const Validators file = MakeValidators(1234, 784111777, 5);
    const std::string tag = file.entityTag;
    ASSERT_EQ(tag.front(), '"');
    ASSERT_EQ(tag.back(), '"');
    // Another size or time is another tag.
    EXPECT_NE(MakeValidators(1235, 784111777, 5).entityTag, tag);
    // Size and second are equal here, so the third argument alone must change the tag.
    EXPECT_NE(MakeValidators(1234, 784111777, 6).entityTag, tag);

    EXPECT_TRUE(NotModified(tag, "", file));
    // The comparison is weak: a W/ prefix on the client's tag makes no difference.
    EXPECT_TRUE(NotModified("W/" + tag, "", file));
    EXPECT_TRUE(NotModified("\"other\", " + tag, "", file));
    EXPECT_TRUE(NotModified("*", "", file));
    EXPECT_FALSE(NotModified("\"other\"", "", file));
    EXPECT_FALSE(NotModified(tag.substr(1), "", file));  // unquoted
    // With neither header there is nothing to compare, so the file is sent.
    EXPECT_FALSE(NotModified("", "", file));

    EXPECT_TRUE(NotModified("", file.lastModified, file));
    // Any date at or after the file's own counts as current, here a day later; one second earlier,
    // as below, does not.
    EXPECT_TRUE(NotModified("", "Mon, 07 Nov 1994 08:49:37 GMT", file));
    EXPECT_FALSE(NotModified("", "Sun, 06 Nov 1994 08:49:36 GMT", file));
    // An unreadable date is ignored, which means the file is sent.
    EXPECT_FALSE(NotModified("", "yesterday", file));
    // If-None-Match decides alone when present.
    EXPECT_FALSE(NotModified("\"other\"", file.lastModified, file));
}

}  // namespace
}  // namespace mowra::server

/*
 * Turns header text, file names and file times into the choices behind a static answer.
 * WebSite::Take gives ChooseCoding the Accept-Encoding value and which copies exist, opens the
 * copy chosen, has MakeValidators stamp it, and lets NotModified pick between 304 and 200. Dates
 * go out through HttpDate and come back through ParseHttpDate. The small parsers cut views out of
 * the caller's text without copying, so that text must outlive them. Nothing is kept between
 * calls.
 */
#include "server/web_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace mowra::server {

namespace {

// Starts at the last dot and includes it: "a.b.js" gives ".js". A name without a dot gives an
// empty view, which matches no known type.
std::string_view Extension(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsTokenChar(char c) {
    // std::isalnum is undefined for negative values, which a plain char above 0x7F can be.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A weight as RFC 9110 writes it: "0", "0.5", "1", "1.000"; nothing else.
std::optional<int> ParseWeight(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    const int whole = text[0] - '0';
    int thousandths = 0;
    if (text.size() > 1) {
        // Five characters at most means three decimals at most, so scale is 100, 10, then 1 for
        // the digits read. "0.25" adds 200 and 50, giving 250.
        if (text[1] != '.' || text.size() > 5) return std::nullopt;
        int scale = 100;
        for (char c : text.substr(2)) {
            if (c < '0' || c > '9') return std::nullopt;
            thousandths += (c - '0') * scale;
            scale /= 10;
        }
    }
    const int weight = whole * 1000 + thousandths;
    // Only a leading 1 with a non-zero decimal gets here above 1000: "1.001" is 1001 and refused.
    return weight > 1000 ? std::nullopt : std::optional<int>(weight);
}

// Both tables are indexed as std::tm counts, Sunday and January being 0. ParseHttpDate also turns
// a month's place here back into tm_mon, so the order matters.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Digits at text[at, at + count), or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The entity tags of an If-None-Match list without their weak marks, or
// {"*"}. Tags that are not quoted end the list.
std::vector<std::string_view> EntityTags(std::string_view list) {
    // Tags keep their quotes, to compare directly with Validators::entityTag: W/"a", "b" yields
    // "a" and "b", quotes included. The views point into the header.
    std::vector<std::string_view> tags;
    list = Trimmed(list);
    if (list == "*") return {"*"};
    // The limit on Accept-Encoding entries bounds this list too.
    while (!list.empty() && tags.size() < kMostAcceptedCodings) {
        if (list.substr(0, 2) == "W/") list.remove_prefix(2);
        if (list.empty() || list.front() != '"') break;
        // Looking for the closing quote, not the next comma, keeps a tag that contains commas
        // whole.
        const std::size_t close = list.find('"', 1);
        if (close == std::string_view::npos) break;
        tags.push_back(list.substr(0, close + 1));
        list = Trimmed(list.substr(close + 1));
        if (list.empty()) break;
        if (list.front() != ',') break;
        list = Trimmed(list.substr(1));
    }
    return tags;
}

}  // namespace

// Takes the name of the file asked for, not of its compressed copy: "app.js.br" would end in ".br"
// and get the fallback type. Matching is case-sensitive.
std::string_view ContentType(std::string_view fileName) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/plain; charset=utf-8"},
    };
    const std::string_view extension = Extension(fileName);
    for (const auto& [known, type] : kTypes)
        if (extension == known) return type;
    return "application/octet-stream";  // the packs
}

// Works back from the end: "app.0123456789.js" loses ".js", then the part after the remaining last
// dot must be the ten digits. An empty stem or extension fails, and so does a copy's name, since
// "app.0123456789.js.br" leaves "js" as the hash.
bool IsHashedName(std::string_view fileName) {
    const std::size_t last = fileName.rfind('.');
    if (last == std::string_view::npos || last + 1 == fileName.size()) return false;
    const std::string_view rest = fileName.substr(0, last);
    const std::size_t hashAt = rest.rfind('.');
    if (hashAt == std::string_view::npos || hashAt == 0) return false;
    const std::string_view hash = rest.substr(hashAt + 1);
    return hash.size() == 10 && std::all_of(hash.begin(), hash.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view CacheControl(std::string_view fileName) {
    return IsHashedName(fileName) ? "public, max-age=31536000, immutable" : "no-cache";
}

std::string_view CodingName(Coding coding) {
    switch (coding) {
        case Coding::Brotli: return "br";
        case Coding::Gzip: return "gzip";
        case Coding::Identity: break;
    }
    return "identity";
}

std::string_view CodingSuffix(Coding coding) {
    switch (coding) {
        case Coding::Brotli: return ".br";
        case Coding::Gzip: return ".gz";
        case Coding::Identity: break;
    }
    return "";
}

// "gzip;q=0.5, br" gives gzip at 500 and br at 1000. Skipped entries do not count towards the
// limit.
std::vector<AcceptedCoding> ParseAcceptEncoding(std::string_view value) {
    std::vector<AcceptedCoding> out;
    while (!value.empty() && out.size() < kMostAcceptedCodings) {
        const std::size_t comma = value.find(',');
        std::string_view entry = value.substr(0, comma);
        // The rest of the list is set before the entry is checked, so that the continue below
        // still moves forward.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);

        const std::size_t semicolon = entry.find(';');
        const std::string_view coding = Trimmed(entry.substr(0, semicolon));
        if (coding.empty() || !std::all_of(coding.begin(), coding.end(), IsTokenChar)) continue;
        AcceptedCoding accepted{Lower(coding), 1000};
        std::string_view params =
            semicolon == std::string_view::npos ? std::string_view() : entry.substr(semicolon + 1);
        while (!params.empty()) {
            const std::size_t next = params.find(';');
            const std::string_view param = Trimmed(params.substr(0, next));
            params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
            const std::size_t equals = param.find('=');
            if (equals == std::string_view::npos || Lower(Trimmed(param.substr(0, equals))) != "q") continue;
            // A weight that cannot be read counts as a refusal, not as the default 1000. Where q
            // is repeated, the last one holds.
            accepted.weight = ParseWeight(Trimmed(param.substr(equals + 1))).value_or(0);
        }
        out.push_back(std::move(accepted));
    }
    return out;
}

Coding ChooseCoding(std::string_view header, bool brotliOffered, bool gzipOffered) {
    if (Trimmed(header).empty()) return Coding::Identity;
    const std::vector<AcceptedCoding> accepted = ParseAcceptEncoding(header);
    // The weight the request gives a coding: its own entry, else "*"'s, else
    // none (identity: acceptable unless refused).
    auto weightOf = [&](std::string_view name, int unlisted) {
        // Kept apart from the "*" weight because an own entry wins even at 0: with "br;q=0, *",
        // Brotli stays refused while gzip gets 1000. Of repeated entries the highest weight
        // counts.
        std::optional<int> own;
        std::optional<int> any;
        for (const AcceptedCoding& entry : accepted) {
            if (entry.coding == name) own = std::max(own.value_or(0), entry.weight);
            if (entry.coding == "*") any = std::max(any.value_or(0), entry.weight);
        }
        return own ? *own : any.value_or(unlisted);
    };
    // The order settles ties, so it must stay from smallest copy to plain file.
    const std::pair<Coding, bool> offers[] = {
        {Coding::Brotli, brotliOffered}, {Coding::Gzip, gzipOffered}, {Coding::Identity, true}};
    Coding best = Coding::Identity;
    int bestWeight = 0;
    for (const auto& [coding, offered] : offers) {
        if (!offered) continue;
        // Unlisted identity gets 1, the least weight above 0, so an accepted copy beats or ties
        // it: "gzip;q=0.5" compares 500 with 1. An unlisted copy gets 0 and cannot win.
        const int weight = weightOf(CodingName(coding), coding == Coding::Identity ? 1 : 0);
        // Strictly greater: on a tie the earlier (smaller) copy stays.
        if (weight > bestWeight) {
            best = coding;
            bestWeight = weight;
        }
    }
    return best;
}

std::string HttpDate(std::time_t seconds) {
    std::tm utc{};
    // gmtime_r fills the caller's own struct, so concurrent calls share no buffer.
    gmtime_r(&seconds, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  kWeekdays[static_cast<std::size_t>(utc.tm_wday) % 7], utc.tm_mday,
                  kMonths[static_cast<std::size_t>(utc.tm_mon) % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    // The weekday must be a known name but is not compared with the date.
    if (std::find(kWeekdays.begin(), kWeekdays.end(), text.substr(0, 3)) == kWeekdays.end()) return std::nullopt;
    const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
    if (month == kMonths.end()) return std::nullopt;
    std::tm utc{};
    utc.tm_mday = Digits(text, 5, 2);
    // A failed Digits gives -1, so the year becomes -1901 and the range check below refuses it, as
    // it does years before 1900.
    utc.tm_year = Digits(text, 12, 4) - 1900;
    utc.tm_hour = Digits(text, 17, 2);
    utc.tm_min = Digits(text, 20, 2);
    utc.tm_sec = Digits(text, 23, 2);
    utc.tm_mon = static_cast<int>(month - kMonths.begin());
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_year < 0 || utc.tm_hour < 0 || utc.tm_hour > 23 ||
        utc.tm_min < 0 || utc.tm_min > 59 || utc.tm_sec < 0 || utc.tm_sec > 60)
        return std::nullopt;
    return timegm(&utc);
}

Validators MakeValidators(std::uint64_t size, std::time_t seconds, long nanoseconds) {
    // Seconds, nanoseconds and size in hexadecimal: 16, 255 and 10 give "10.ff-a" inside the
    // quotes. Three 64-bit numbers need at most 48 digits, so the buffer holds them with the
    // punctuation.
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx.%lx-%llx\"", static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long>(nanoseconds), static_cast<unsigned long long>(size));
    return {tag, HttpDate(seconds), seconds};
}

bool NotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, const Validators& validators) {
    // A list that is present but holds no readable tag still ends in false, a full answer, without
    // a look at the date.
    if (!Trimmed(ifNoneMatch).empty()) {
        for (std::string_view tag : EntityTags(ifNoneMatch))
            if (tag == "*" || tag == validators.entityTag) return true;
        return false;
    }
    const std::optional<std::time_t> since = ParseHttpDate(Trimmed(ifModifiedSince));
    // Both sides are whole seconds, so a browser returning the Last-Modified it was sent compares
    // equal and gets a 304. A missing or malformed date gives false.
    return since && validators.modified <= *since;
}

}  // namespace mowra::server

/*
 * Reads whole numbers strictly and turns outside text into printable ASCII for messages. When
 * ParseWholeNumber refuses its input, the text goes through QuotedForMessage, which cuts it, and
 * EscapedText, which escapes it. The functions share no state.
 */
#include "base/whole_number.h"

#include <charconv>
#include <cstdio>

namespace mowra {

std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            // Room for four characters and the terminating null: a newline becomes \x0A.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string QuotedForMessage(std::string_view text) {
    constexpr std::size_t kShown = 60;
    // Cutting before escaping means 60 counts input bytes and no escape is split.
    return "'" + EscapedText(text.substr(0, kShown)) + (text.size() > kShown ? "..." : "") + "'";
}

Result<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    std::int64_t value = 0;
    // from_chars takes '-' but neither '+' nor spaces; "-" alone and "-0"
    // below a min of 0 are refused by the checks after it.
    const auto [end, ec] = std::from_chars(first, last, value);
    // "12x" leaves end short of last; a number beyond 64 bits sets ec.
    const bool whole = !text.empty() && ec == std::errc{} && end == last;
    if (whole && value >= min && value <= max && !(text[0] == '-' && min >= 0)) return value;
    return Error{"expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", got " +
                 QuotedForMessage(text)};
}

}  // namespace mowra

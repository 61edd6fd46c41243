// The one reading of a whole number written by a person (a setting, an option,
// an argument): decimal digits, a '-' first when negatives are allowed, and
// nothing else (no spaces, no '+', no fraction), within [min, max].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mowra {

// The number, or "expected a whole number from MIN to MAX, got 'TEXT'" (the
// text as QuotedForMessage shows it).
Result<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);

// Outside text made safe for a terminal: bytes outside printable ASCII become
// \xHH, and so does the backslash itself.
std::string EscapedText(std::string_view text);

// Outside text as a message quotes it: in single quotes, escaped, and cut to
// its first 60 bytes with "..." after them.
std::string QuotedForMessage(std::string_view text);

}  // namespace mowra

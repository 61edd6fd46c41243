// The one splitting facility of the HTTP library: Boost's char_separator, set up
// in the five ways the parsers need. Every parser goes through Tokenize(), so the
// token sequences are exactly Boost's for these settings.
#pragma once

#include <boost/tokenizer.hpp>

#include <string>

namespace HTTP {

using Tokenizer = boost::tokenizer<boost::char_separator<char>>;

enum class Split {
    HeaderLines,     // dropped ":\r\n", kept ":\n", empty tokens kept
    RequestLine,     // dropped " ", none kept, empty tokens kept
    QueryString,     // dropped "=& ", kept "=&", empty tokens kept
    AcceptEncoding,  // dropped ",", none kept, empty tokens kept
    CookieString,    // dropped "=;", kept "=;", empty tokens dropped
};

// Built once per setting; a tokenizer takes its own copy.
const boost::char_separator<char>& Separator(Split use);

// The tokenizer only refers to `text`, which must outlive it.
inline Tokenizer Tokenize(const std::string& text, Split use) { return Tokenizer(text, Separator(use)); }

}  // namespace HTTP

// Text operations shared by the header fields, the message parser and the
// game-server transport. All work on byte strings in the device's ANSI code page
// and keep no state; none fails on any input.
#pragma once

#include <string>

namespace HTTP {

// Removes C-locale white space (space, \t, \n, \v, \f, \r) from both ends.
void Trim(std::string& s);

// a-z become A-Z; every other byte stays.
void ToUpper(std::string& s);

// Decimal text to int by atoi's rules: leading white space, an optional sign,
// digits up to the first other byte; 0 without a digit. Values beyond 32 bits
// saturate at INT_MIN / INT_MAX.
int StrToInt(const std::string& s);

std::string IntToStr(int n);

// Percent-decoding of a URL part or cookie value: "%hh" is one byte, a "%" not
// followed by two hex digits is dropped, "+" is a space. Input and output both end
// at their first zero byte.
std::string UrlDecode(std::string s);

// Every UTF-16 unit of `s` (converted from the ANSI code page) as "%uXXXX".
std::string UnicodeEscape(const std::string& s);

}  // namespace HTTP

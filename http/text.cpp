#include "http/text.h"

#include <charconv>
#include <climits>

namespace HTTP {

namespace {

// The C locale's classes, spelled out so the result never depends on the
// process locale or on the signedness of char.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void Trim(std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && IsCSpace(s[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && IsCSpace(s[begin])) ++begin;
    s.erase(end);
    s.erase(0, begin);
}

void ToUpper(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

int StrToInt(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && IsCSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate the magnitude with a limit one past INT_MAX so INT_MIN is exact.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        magnitude = magnitude * 10 + (s[i] - '0');
        if (magnitude > limit) magnitude = limit;  // saturate; keep consuming digits
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string IntToStr(int n) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    return std::string(digits, result.ptr);
}

std::string UrlDecode(std::string s) {
    const std::size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            const int high = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
            const int low = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
            if (high < 0 || low < 0) continue;  // a stray "%" is dropped; the next byte is read as usual
            c = static_cast<char>(high * 16 + low);
            i += 2;
            if (c == '\0') break;  // "%00" ends the text
        } else if (c == '+') {
            c = ' ';
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace HTTP

/*
 * Reads a request line into method, path, query parameters and version, and writes request and
 * status lines. Parse hands the target to ParseTarget, which cuts off the query for ParseQuery;
 * both decode only after splitting.
 */
#include "http/start_line.h"

#include "http/text.h"
#include "http/tokenizer.h"

namespace HTTP {

const char* MethodName(RequestMethod method) {
    static const char* const kNames[] = {"GET", "POST", "HEAD", "UNKNOWN"};
    // The unsigned cast turns a negative value into a large one, so a single comparison catches
    // both ends of the range.
    const auto index = static_cast<unsigned>(method);
    return index < 4 ? kNames[index] : kNames[UNKNOWN];
}

void CRequest::Parse(const std::string& line) {
    int position = 0;
    for (std::string token : Tokenize(line, Split::RequestLine)) {
        Trim(token);
        switch (position++) {
            // Other method names become UNKNOWN, and parsing goes on.
            case 0:
                ToUpper(token);
                m_method = token == "GET" ? GET : token == "POST" ? POST : token == "HEAD" ? HEAD : UNKNOWN;
                break;
            case 1: ParseTarget(token); break;
            case 2: m_version = std::move(token); break;
            default: return;  // further tokens are ignored
        }
    }
}

void CRequest::ParseTarget(const std::string& target) {
    // Split before decoding, so an encoded "?" stays in the path.
    const std::size_t mark = target.find('?');
    // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
    m_path = UrlDecode(target.substr(0, mark));
    if (mark != std::string::npos) ParseQuery(target.substr(mark + 1));
}

// "a=1&b=&c" stores a as "1" and b as empty; c has no "=" and is not stored. A repeated name keeps
// its last value.
void CRequest::ParseQuery(const std::string& query) {
    bool atValue = false;
    std::string name;
    for (const std::string& token : Tokenize(query, Split::QueryString)) {
        if (token == "=")
            atValue = true;
        else if (token == "&")
            atValue = false;
        else if (atValue)
            m_query[name] = UrlDecode(token);
        else
            name = UrlDecode(token);
    }
}

std::string CRequest::ToString() const {
    return std::string(MethodName(m_method)) + " " + UnicodeEscape(m_path) + " HTTP/1.1\r\n";
}

// Reading changes nothing: the status comes from SetStatus alone.
void CResponse::Parse(const std::string&) {}

std::string CResponse::ToString() const {
    return IsPresent() ? "HTTP/1.0 " + IntToStr(m_status) + "\r\n" : std::string();
}

}  // namespace HTTP

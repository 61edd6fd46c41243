/*
 * Turns header values into field state and field state back into message text. List-like fields
 * split their value with Tokenize and trim each token, while simple ones store the text as it
 * came. Most writers return complete lines ending in CRLF, or nothing when the field is not
 * present. Presence is a separate flag that Parse seldom sets, so the caller usually has to set
 * it.
 */
#include "http/fields.h"

#include "http/text.h"
#include "http/tokenizer.h"

namespace HTTP {

void CStoredRequestField::Parse(const std::string& value) { m_value = value; }
std::string CStoredRequestField::ToString() const { return {}; }

void CAccept::Parse(const std::string&) {}
std::string CAccept::ToString() const { return {}; }

void CAcceptEncoding::Parse(const std::string& value) { m_value = value; }
std::string CAcceptEncoding::ToString() const { return m_value; }

void CAcceptEncodings::Parse(const std::string& value) {
    // Every comma separates two entries, so empty stretches become empty entries;
    // empty text has no token at all, so it adds nothing.
    for (std::string token : Tokenize(value, Split::AcceptEncoding)) {
        if (size() >= kMostEntries) return;
        Trim(token);
        // Built without a registry, so the entry does not displace this list, which is registered
        // under the same header name.
        CAcceptEncoding entry;
        entry.Parse(token);
        push_back(entry);
    }
}

std::string CAcceptEncodings::ToString() const {
    // The empty check also protects front() below, since presence does not imply any entries.
    if (!IsPresent() || empty()) return {};
    std::string out = "Accept-Encoding: " + front().ToString();
    for (auto it = begin() + 1; it != end(); ++it) out += ", " + it->ToString();
    out += "\r\n";
    return out;
}

// Keep-alive is never switched off again: a later value such as "close" changes nothing.
void CConnection::Parse(const std::string& value) {
    if (value == "Keep-Alive") {
        SetPresent();
        m_keepAlive = true;
    }
}

std::string CConnection::ToString() const {
    return m_keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
}

void CContent::Parse(const std::string& value) {
    const int length = StrToInt(value);
    if (length < 0 || length > kMaxBodyLength) return;
    // A shorter length cuts the body and a longer one pads it with zero bytes.
    m_body.resize(static_cast<std::size_t>(length), '\0');
}

// The blank line written here ends the headers, so this field must be serialised last.
std::string CContent::ToString() const {
    // The length is of the body actually held, whatever the header said.
    std::string out = "Content-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
    out += m_body;
    return out;
}

void CContentType::Parse(const std::string& value) { m_value = value; }

// SetValue does not mark the field present; without SetPresent nothing is written.
std::string CContentType::ToString() const { return IsPresent() ? "Content-Type: " + m_value + "\r\n" : std::string(); }

void CCookie::Parse(const std::string& value) { m_value = value; }
std::string CCookie::ToString() const { return IsPresent() ? m_value : std::string(); }

void CCookies::Parse(const std::string& value) {
    // Names and values alternate by position, whatever delimiter stood between
    // them; a name left without a value is dropped.
    bool expectName = true;
    // Local to the call, so a leftover name cannot pair with a value from a later header.
    std::string name;
    for (std::string token : Tokenize(value, Split::CookieString)) {
        Trim(token);
        if (expectName) {
            name = std::move(token);
        } else if (size() < kMostCookies || count(name) > 0) {
            // Trimming came before decoding, so spaces produced by the decoding survive. Names are
            // not decoded.
            CCookie cookie;
            cookie.Parse(UrlDecode(std::move(token)));
            (*this)[name] = cookie;
        }
        // Flips even when a cookie was dropped, which keeps later names and values paired.
        expectName = !expectName;
    }
}

std::string CCookies::ToString() const {
    std::string out;
    for (const auto& [name, cookie] : *this) out += "Set-Cookie: " + name + "=" + cookie.ToString() + "\r\n";
    return out;
}

void CCookies::SetCookie(const std::string& name, const std::string& value) {
    CCookie cookie;
    cookie.Parse(value);
    cookie.SetPresent();
    (*this)[name] = cookie;
}

void CServer::Parse(const std::string&) {}

std::string CServer::ToString() const { return IsPresent() ? "Server: " + m_value + "\r\n" : std::string(); }

}  // namespace HTTP

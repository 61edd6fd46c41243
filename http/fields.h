// The twelve header-field classes. The set follows the server side of an
// exchange: request headers are read, and text is written only for a response
// (Connection, Set-Cookie, Server, Content-Type, Content-Length with the body).
#pragma once

#include "http/field.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace HTTP {

// A request header kept as its text and never written.
class CStoredRequestField : public CBaseField {
public:
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    const std::string& GetValue() const { return m_value; }

protected:
    CStoredRequestField(FieldRegistry* registry, std::string name) : CBaseField(registry, std::move(name)) {}

private:
    std::string m_value;
};

// Read and ignored.
class CAccept : public CBaseField {
public:
    explicit CAccept(FieldRegistry* registry) : CBaseField(registry, "Accept") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
};

// One entry of an Accept-Encoding list.
class CAcceptEncoding : public CBaseField {
public:
    explicit CAcceptEncoding(FieldRegistry* registry = nullptr) : CBaseField(registry, "Accept-Encoding") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    const std::string& GetValue() const { return m_value; }

private:
    std::string m_value;
};

// The entries of every Accept-Encoding header seen, in arrival order.
class CAcceptEncodings : public std::deque<CAcceptEncoding>, public CBaseField {
public:
    // Nothing clears the list, and a message may read the headers of many
    // peers' messages over its life: entries past this many are dropped, so a
    // peer cannot grow it without bound.
    static constexpr std::size_t kMostEntries = 32;

    explicit CAcceptEncodings(FieldRegistry* registry) : CBaseField(registry, "Accept-Encoding") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
};

class CConnection : public CBaseField {
public:
    explicit CConnection(FieldRegistry* registry) : CBaseField(registry, "Connection") {}
    // Only the exact value "Keep-Alive" has an effect; it also marks the field present.
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    bool IsKeepAlive() const { return m_keepAlive; }

private:
    bool m_keepAlive = false;
};

// Content-Length together with the body it measures.
class CContent : public CBaseField {
public:
    // A length above this (or below 0) cannot come from the game server and is
    // ignored, so no header can make the body allocate more.
    static constexpr int kMaxBodyLength = 1 << 20;

    explicit CContent(FieldRegistry* registry) : CBaseField(registry, "Content-Length") {}
    // Resizes the body to the given length, keeping the bytes it already holds.
    void Parse(const std::string& value) override;
    std::string ToString() const override;

    const std::string& GetBody() const { return m_body; }
    void SetBody(std::string body) { m_body = std::move(body); }

private:
    std::string m_body;
};

class CContentType : public CBaseField {
public:
    explicit CContentType(FieldRegistry* registry) : CBaseField(registry, "Content-Type") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }

private:
    std::string m_value;
};

// One cookie value; its name is its key in CCookies.
class CCookie : public CBaseField {
public:
    CCookie() : CBaseField(nullptr, std::string()) {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    const std::string& GetValue() const { return m_value; }

private:
    std::string m_value;
};

// Cookies by name, in byte-wise name order. Parsed from a Cookie header and
// written as Set-Cookie lines.
class CCookies : public std::map<std::string, CCookie>, public CBaseField {
public:
    // Nothing clears the map: a parsed cookie with a new name is dropped once
    // this many names are held (a known name still takes its new value), so a
    // peer cannot grow it without bound. Cookies set with SetCookie always count.
    static constexpr std::size_t kMostCookies = 32;

    explicit CCookies(FieldRegistry* registry) : CBaseField(registry, "Cookie") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    // Stores a cookie to send, marked present so its value is written.
    void SetCookie(const std::string& name, const std::string& value);
};

class CHost : public CStoredRequestField {
public:
    explicit CHost(FieldRegistry* registry) : CStoredRequestField(registry, "Host") {}
};

class CReferer : public CStoredRequestField {
public:
    explicit CReferer(FieldRegistry* registry) : CStoredRequestField(registry, "Referer") {}
};

// Written only: a Server header read from a peer is ignored.
class CServer : public CBaseField {
public:
    explicit CServer(FieldRegistry* registry) : CBaseField(registry, "Server") {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;
    const std::string& GetValue() const { return m_value; }
    void SetValue(std::string value) { m_value = std::move(value); }

private:
    std::string m_value;
};

class CUserAgent : public CStoredRequestField {
public:
    explicit CUserAgent(FieldRegistry* registry) : CStoredRequestField(registry, "User-Agent") {}
};

}  // namespace HTTP

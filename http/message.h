// An HTTP message: one object of every field class, the start line, and the
// registry through which header lines reach their fields. It parses header
// blocks (start line plus header lines, without the empty line that ends them)
// and writes a response.
#pragma once

#include "http/field.h"
#include "http/fields.h"
#include "http/start_line.h"

#include <memory>
#include <string>

namespace HTTP {

class CMessage {
public:
    CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;
    virtual ~CMessage();

    // Reads the first line into the request and every header line into the field
    // registered under its name. Takes any text; resets nothing first, so fields
    // keep what earlier blocks gave them.
    void ParseHeader(const std::string& block);

    // The response (status line, Connection, Set-Cookie, Server, Content-Type,
    // Content-Length, empty line, body) when the response is marked present;
    // otherwise empty.
    virtual std::string ToString() const;

    CResponse& GetResponse() { return *m_response; }
    CRequest& GetRequest() { return *m_request; }
    CAcceptEncodings& GetAcceptEncodings() { return *m_acceptEncodings; }
    CUserAgent& GetUserAgent() { return *m_userAgent; }
    CReferer& GetReferer() { return *m_referer; }
    CConnection& GetConnection() { return *m_connection; }
    CHost& GetHost() { return *m_host; }
    CContent& GetContent() { return *m_content; }
    CAccept& GetAccept() { return *m_accept; }
    CCookies& GetCookies() { return *m_cookies; }
    CServer& GetServer() { return *m_server; }
    CContentType& GetContentType() { return *m_contentType; }
    const FieldRegistry& GetFields() const { return *m_fields; }

private:
    // Declared before the fields so it outlives them.
    std::unique_ptr<FieldRegistry> m_fields;

    std::unique_ptr<CResponse> m_response;
    std::unique_ptr<CRequest> m_request;
    std::unique_ptr<CAcceptEncodings> m_acceptEncodings;
    std::unique_ptr<CUserAgent> m_userAgent;
    std::unique_ptr<CReferer> m_referer;
    std::unique_ptr<CConnection> m_connection;
    std::unique_ptr<CHost> m_host;
    std::unique_ptr<CContent> m_content;
    std::unique_ptr<CAccept> m_accept;
    std::unique_ptr<CCookies> m_cookies;
    std::unique_ptr<CServer> m_server;
    std::unique_ptr<CContentType> m_contentType;
};

}  // namespace HTTP

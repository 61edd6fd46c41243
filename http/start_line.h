// The start line of a message: a request line that is read and written, and a
// status line that is only written.
#pragma once

#include "http/field.h"

#include <map>
#include <string>

namespace HTTP {

enum RequestMethod { GET = 0, POST = 1, HEAD = 2, UNKNOWN = 3 };

// "GET", "POST", "HEAD" or "UNKNOWN".
const char* MethodName(RequestMethod method);

class CRequest : public CBaseField {
public:
    explicit CRequest(FieldRegistry* registry = nullptr) : CBaseField(registry, std::string()) {}

    // Method (any case), target and version, separated by single spaces. Members
    // for tokens the line lacks keep their values; query parameters accumulate.
    void Parse(const std::string& line) override;
    // Method, the path escaped as %u units, and HTTP/1.1; the query is not written.
    std::string ToString() const override;

    RequestMethod GetMethod() const { return m_method; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetVersion() const { return m_version; }
    const std::map<std::string, std::string>& GetQuery() const { return m_query; }

private:
    void ParseTarget(const std::string& target);
    void ParseQuery(const std::string& query);

    std::map<std::string, std::string> m_query;
    std::string m_path = "/";
    std::string m_version;
    RequestMethod m_method = UNKNOWN;
};

class CResponse : public CBaseField {
public:
    explicit CResponse(FieldRegistry* registry = nullptr) : CBaseField(registry, std::string()) {}
    void Parse(const std::string& value) override;
    std::string ToString() const override;

    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

}  // namespace HTTP

// A header field of an HTTP message: it takes the value text of its header,
// knows whether it has been set, and writes its part of a serialised message.
#pragma once

#include <map>
#include <string>

namespace HTTP {

class CBaseField;

// Header name -> field, compared byte by byte (so matching is case-sensitive).
// The registry refers to fields; it owns none of them.
using FieldRegistry = std::map<std::string, CBaseField*>;

class CBaseField {
public:
    // With a registry the field takes `name` and enters itself there, replacing
    // (not destroying) an earlier field of that name. Without one the name stays
    // empty whatever the class passes.
    CBaseField(FieldRegistry* registry, std::string name);
    CBaseField(const CBaseField&) = default;
    CBaseField& operator=(const CBaseField&) = default;
    virtual ~CBaseField() = default;

    virtual void Parse(const std::string& value) = 0;
    virtual std::string ToString() const = 0;
    virtual std::string GetName() const { return m_name; }
    virtual bool IsPresent() const { return m_present; }

    // Presence only ever goes from false to true.
    void SetPresent() { m_present = true; }

private:
    bool m_present = false;
    std::string m_name;
};

}  // namespace HTTP

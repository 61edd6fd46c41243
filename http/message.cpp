/*
 * Turns a block of header text into filled field objects and writes a response back as text. The
 * constructor hands one shared registry to the header fields; ParseHeader looks a field up there
 * by name, gathers its value token by token and passes both to Deliver. The first line bypasses
 * the registry and goes straight to the request.
 */
#include "http/message.h"

#include "http/text.h"
#include "http/tokenizer.h"

namespace HTTP {

CMessage::CMessage() : m_fields(std::make_unique<FieldRegistry>()) {
    FieldRegistry* fields = m_fields.get();
    m_acceptEncodings = std::make_unique<CAcceptEncodings>(fields);
    m_userAgent = std::make_unique<CUserAgent>(fields);
    m_referer = std::make_unique<CReferer>(fields);
    m_connection = std::make_unique<CConnection>(fields);
    m_host = std::make_unique<CHost>(fields);
    m_content = std::make_unique<CContent>(fields);
    m_accept = std::make_unique<CAccept>(fields);
    // No registry is passed here: a start line has no header name, so no header line can be routed
    // to either object.
    m_request = std::make_unique<CRequest>(nullptr);
    m_response = std::make_unique<CResponse>(nullptr);
    m_cookies = std::make_unique<CCookies>(fields);
    m_server = std::make_unique<CServer>(fields);
    m_contentType = std::make_unique<CContentType>(fields);
}

CMessage::~CMessage() = default;

namespace {

// The field parses the trimmed value before it is marked present. A null field, from an unknown
// name or a block without header lines, drops the value.
void Deliver(CBaseField* field, std::string& value) {
    Trim(value);
    if (field != nullptr) {
        field->Parse(value);
        field->SetPresent();
    }
}

}  // namespace

void CMessage::ParseHeader(const std::string& block) {
    const std::size_t lineEnd = block.find("\r\n");
    m_request->Parse(block.substr(0, lineEnd));
    if (lineEnd == std::string::npos) return;
    const std::string lines = block.substr(lineEnd + 2);

    // The tokens alternate name, separator, value pieces..., "\n". A line without
    // a colon takes whatever token follows its name as the separator.
    enum class Expect { Name, Separator, Value };
    // "Host: a:80\r\n" arrives as "Host", ":", " a", ":", "80", "", "\n" and a last empty token,
    // so the value gathers to " a:80" and is delivered as "a:80".
    Expect expect = Expect::Name;
    CBaseField* field = nullptr;
    std::string value;
    for (const std::string& token : Tokenize(lines, Split::HeaderLines)) {
        switch (expect) {
            case Expect::Name: {
                std::string name = token;
                Trim(name);
                const auto found = m_fields->find(name);
                field = found != m_fields->end() ? found->second : nullptr;
                value.clear();
                expect = Expect::Separator;
                break;
            }
            case Expect::Separator: expect = Expect::Value; break;
            case Expect::Value:
                if (token == "\n") {
                    Deliver(field, value);
                    field = nullptr;
                    expect = Expect::Name;
                } else {
                    value += token;  // colons inside a value stay in it
                }
                break;
        }
    }
    // The last line needs no line end.
    Deliver(field, value);
}

std::string CMessage::ToString() const {
    // Setting a status does not mark the response present; the caller has to do that as well.
    if (!m_response->IsPresent()) return {};
    // Content goes last because it closes the headers and adds the body.
    return m_response->ToString() + m_connection->ToString() + m_cookies->ToString() + m_server->ToString() +
           m_contentType->ToString() + m_content->ToString();
}

}  // namespace HTTP

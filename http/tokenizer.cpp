#include "http/tokenizer.h"

namespace HTTP {

const boost::char_separator<char>& Separator(Split use) {
    // Function-local, so a parse from another static object's constructor still
    // finds them built.
    using Sep = boost::char_separator<char>;
    static const Sep headerLines(":\r\n", ":\n", boost::keep_empty_tokens);
    static const Sep requestLine(" ", "", boost::keep_empty_tokens);
    static const Sep queryString("=& ", "=&", boost::keep_empty_tokens);
    static const Sep acceptEncoding(",", "", boost::keep_empty_tokens);
    static const Sep cookieString("=;", "=;", boost::drop_empty_tokens);
    switch (use) {
        case Split::HeaderLines: return headerLines;
        case Split::RequestLine: return requestLine;
        case Split::QueryString: return queryString;
        case Split::AcceptEncoding: return acceptEncoding;
        case Split::CookieString: return cookieString;
    }
    return requestLine;  // unreachable: every Split is handled above
}

}  // namespace HTTP

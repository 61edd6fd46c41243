#include "http/tokenizer.h"

namespace HTTP {

boost::char_separator<char> MakeSeparator(Split use)
{
    using Sep = boost::char_separator<char>;
    switch (use) {
    case Split::HeaderLines: return Sep(":\r\n", ":\n", boost::keep_empty_tokens);
    case Split::RequestLine: return Sep(" ", "", boost::keep_empty_tokens);
    case Split::QueryString: return Sep("=& ", "=&", boost::keep_empty_tokens);
    case Split::AcceptEncoding: return Sep(",", "", boost::keep_empty_tokens);
    case Split::CookieString: return Sep("=;", "=;", boost::drop_empty_tokens);
    }
    return Sep(" ", "", boost::keep_empty_tokens);  // unreachable: every Split is handled above
}

}  // namespace HTTP

// Any bytes through UrlDecode.
#include "fuzz/http/check.h"
#include "http/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = HTTP::UrlDecode(text);

    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(decoded.find('\0') == std::string::npos);
    // Text without escapes or plus signs comes back as it was, up to its first zero byte.
    const std::string plain = text.substr(0, text.find('\0'));
    if (plain.find_first_of("%+") == std::string::npos) FUZZ_CHECK(decoded == plain);
    return 0;
}

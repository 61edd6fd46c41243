// Any bytes as the value of a Cookie header.
#include "fuzz/http/check.h"
#include "http/fields.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    HTTP::CCookies cookies(nullptr);
    cookies.Parse(value);

    FUZZ_CHECK(cookies.size() <= size / 2);  // each cookie needs a name and a value token
    FUZZ_CHECK(cookies.size() <= HTTP::CCookies::kMostCookies);
    for (const auto& [name, cookie] : cookies) {
        FUZZ_CHECK(name.find_first_of("=;") == std::string::npos);
        FUZZ_CHECK(cookie.GetValue().find('\0') == std::string::npos);
        FUZZ_CHECK(!cookie.IsPresent());
    }
    (void)cookies.ToString();
    return 0;
}

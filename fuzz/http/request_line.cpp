// Any bytes as a request line.
#include "fuzz/http/check.h"
#include "http/start_line.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    HTTP::CRequest request;
    request.Parse(line);

    const int method = request.GetMethod();
    FUZZ_CHECK(method >= HTTP::GET && method <= HTTP::UNKNOWN);
    // Decoded parts end at their first zero byte; no space survives the split.
    FUZZ_CHECK(request.GetPath().find('\0') == std::string::npos);
    FUZZ_CHECK(request.GetVersion().find(' ') == std::string::npos);
    FUZZ_CHECK(request.GetPath() == "/" || request.GetPath().size() <= size);  // "/" until a target is read
    for (const auto& [name, value] : request.GetQuery()) {
        FUZZ_CHECK(name.find('\0') == std::string::npos);
        FUZZ_CHECK(value.find('\0') == std::string::npos);
    }

    const std::string written = request.ToString();
    FUZZ_CHECK(written.size() >= 2 && written.compare(written.size() - 2, 2, "\r\n") == 0);
    return 0;
}

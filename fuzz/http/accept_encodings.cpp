// Any bytes as the value of an Accept-Encoding header.
#include "fuzz/http/check.h"
#include "http/fields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    HTTP::CAcceptEncodings encodings(nullptr);
    encodings.Parse(value);

    // One entry per comma-separated stretch, none for empty text, and never
    // more than the cap.
    const auto commas = static_cast<std::size_t>(std::count(value.begin(), value.end(), ','));
    const std::size_t stretches = value.empty() ? 0 : commas + 1;
    FUZZ_CHECK(encodings.size() == std::min(stretches, HTTP::CAcceptEncodings::kMostEntries));
    std::size_t bytes = 0;
    for (const auto& entry : encodings) {
        FUZZ_CHECK(entry.GetValue().find(',') == std::string::npos);
        bytes += entry.GetValue().size();
    }
    FUZZ_CHECK(bytes + commas <= size);

    encodings.SetPresent();
    const std::string written = encodings.ToString();
    FUZZ_CHECK(encodings.empty() == written.empty());
    return 0;
}

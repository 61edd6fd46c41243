// The whole-number reading: whatever the text and bounds, it either gives a
// number within the bounds that prints back to a text read the same, or
// refuses with the message that names the bounds, and the message holds no
// byte a terminal would act on.
#include "base/whole_number.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the bounds, the rest is the text.
    const std::int64_t low = static_cast<std::int8_t>(data[0]) * 1000LL;
    const std::int64_t high = low + data[1] * 1000LL;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const mowra::Result<std::int64_t> parsed = mowra::ParseWholeNumber(text, low, high);
    if (!parsed.Ok()) {
        const std::string& message = parsed.Failure().message;
        const std::string start = "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        if (message.compare(0, start.size(), start) != 0) std::abort();
        for (const char c : message) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7F) std::abort();
        }
        return 0;
    }
    if (*parsed < low || *parsed > high) std::abort();
    const mowra::Result<std::int64_t> again = mowra::ParseWholeNumber(std::to_string(*parsed), low, high);
    if (!again.Ok() || *again != *parsed) std::abort();
    return 0;
}

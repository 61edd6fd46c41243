// Any bytes as a reply's header block, parsed twice into one message the way the
// transport reuses its message, then written back.
#include "fuzz/http/check.h"
#include "http/message.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);
    HTTP::CMessage message;
    message.ParseHeader(block);
    const std::size_t entries = message.GetAcceptEncodings().size();
    message.ParseHeader(block);

    FUZZ_CHECK(message.GetContent().GetBody().size() <= static_cast<std::size_t>(HTTP::CContent::kMaxBodyLength));
    // The same block adds the same entries again, up to the cap.
    FUZZ_CHECK(message.GetAcceptEncodings().size() == std::min(2 * entries, HTTP::CAcceptEncodings::kMostEntries));
    for (const auto& [name, field] : message.GetFields()) FUZZ_CHECK(field != nullptr && field->GetName() == name);

    message.GetResponse().SetPresent();
    const std::string written = message.ToString();
    FUZZ_CHECK(written.size() >= message.GetContent().GetBody().size());
    return 0;
}

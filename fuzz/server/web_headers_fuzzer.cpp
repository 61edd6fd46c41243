// Arbitrary bytes as the headers the static site reads: Accept-Encoding,
// If-None-Match and If-Modified-Since. Whatever they say, the coding chosen
// is one on offer, every entry read is well-formed and bounded, and a date
// read back is written the same way.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/web_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mowra::server;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view first = input.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const auto entries = ParseAcceptEncoding(first);
    if (entries.size() > kMostAcceptedCodings) __builtin_trap();
    for (const AcceptedCoding& entry : entries) {
        if (entry.coding.empty() || entry.weight < 0 || entry.weight > 1000) __builtin_trap();
        for (char c : entry.coding)
            if (std::isupper(static_cast<unsigned char>(c)) || c == ',' || c == ';' || c == ' ') __builtin_trap();
    }
    for (int offer = 0; offer < 4; ++offer) {
        const bool brotli = offer & 1;
        const bool gzip = offer & 2;
        const Coding chosen = ChooseCoding(first, brotli, gzip);
        if ((chosen == Coding::Brotli && !brotli) || (chosen == Coding::Gzip && !gzip)) __builtin_trap();
    }

    const Validators file = MakeValidators(size, 784111777, 0);
    (void)NotModified(first, second, file);
    if (const auto date = ParseHttpDate(second)) {
        if (ParseHttpDate(HttpDate(*date)) != date) __builtin_trap();
    }
    return 0;
}

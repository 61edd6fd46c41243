// Feeds arbitrary bytes through everything the server reads from a client:
// the request head, its target and the game query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/query.h"
#include "server/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The query parser alone, on the raw bytes.
    const mowra::server::Query direct = mowra::server::ParseQuery(input);
    if (direct.kind != mowra::server::QueryKind::Malformed && direct.kind != mowra::server::QueryKind::Version &&
        !mowra::server::IsValidUserName(direct.user))
        __builtin_trap();  // an accepted query always carries a loggable name

    // The whole head, as the connection hands it over.
    if (const auto head = mowra::server::ParseRequestHead(input)) {
        const mowra::server::Query query = mowra::server::ParseQuery(head->query);
        (void)query;
    }
    return 0;
}

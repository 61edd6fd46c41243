// Any bytes as the WebSocket frames that follow a good upgrade to the bridge:
// read as the bridge reads them (its settings, over an in-memory stream)
// until the stream fails or the bytes run out.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/web_bridge.h"
#include "server/web_bridge_stream.h"

namespace {
namespace beast = boost::beast;

constexpr char kUpgrade[] =
    "GET /mowra/bridge HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The head as the HTTP server hands it over; the frames arrive behind it.
    boost::asio::io_context io;
    beast::test::stream peer(io);
    beast::websocket::stream<beast::test::stream> client(io);
    client.next_layer().connect(peer);
    client.next_layer().append(beast::string_view(reinterpret_cast<const char*>(data), size));
    client.next_layer().close_remote();
    mowra::server::SetBridgeOptions(client, std::chrono::seconds(5));
    beast::error_code ec;
    client.accept(boost::asio::buffer(kUpgrade, sizeof kUpgrade - 1), ec);
    if (ec) __builtin_trap();  // the head is good: only the frames are fuzzed

    // Every message the bridge would pass on: binary, and within the limit.
    // Each read takes bytes or fails, so the loop ends with the input.
    for (;;) {
        beast::flat_buffer message;
        client.read(message, ec);
        if (ec) break;
        if (message.size() > mowra::server::kMaxBridgeMessage) __builtin_trap();
        if (client.got_text()) break;  // the bridge closes the WebSocket on a text message
    }
    return 0;
}

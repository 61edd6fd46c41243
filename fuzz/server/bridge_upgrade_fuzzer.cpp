// Any bytes as the request head that reaches the WebSocket bridge's path: the
// bridge's own reading of it, then, when it reads an upgrade, the handshake
// itself over an in-memory stream with the bridge's settings.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/web_bridge.h"
#include "server/web_bridge_stream.h"

namespace {
namespace beast = boost::beast;

// "HTTP/1.1 101 Switching Protocols..." gives "101"; no answer gives "".
std::string_view StatusOf(std::string_view answer) {
    const std::size_t space = answer.find(' ');
    return space == std::string_view::npos ? std::string_view() : answer.substr(space + 1, 3);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string received(reinterpret_cast<const char*>(data), size);
    const mowra::server::BridgeRequest request = mowra::server::ReadBridgeRequest(received);
    if (!request.upgrade) return 0;

    boost::asio::io_context io;
    beast::test::stream peer(io);
    beast::websocket::stream<beast::test::stream> client(io);
    client.next_layer().connect(peer);
    client.next_layer().close_remote();  // nothing more arrives than the head read
    mowra::server::SetBridgeOptions(client, std::chrono::seconds(5));
    beast::error_code ec;
    client.accept(boost::asio::buffer(received), ec);

    // Taken exactly when answered 101, whatever else Beast refuses it for.
    const std::string answer(peer.str());
    const bool switched = StatusOf(answer) == "101";
    if (!ec && !switched) __builtin_trap();
    if (ec && switched) __builtin_trap();
    return 0;
}

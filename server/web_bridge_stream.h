// The settings of a bridge's client side, for a WebSocket over any stream:
// the bridge's over its TCP socket, its fuzz target's over an in-memory one,
// so both read frames under the same limits.
#pragma once

#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/types.h"
#include "server/web_bridge.h"

namespace mowra::server {

template <class NextLayer>
void SetBridgeOptions(boost::beast::websocket::stream<NextLayer>& client, Millis handshakeTimeout) {
    namespace websocket = boost::beast::websocket;
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = handshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();  // the game port's own time-outs bound a connection
    timeouts.keep_alive_pings = false;
    client.set_option(timeouts);
    client.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(boost::beast::http::field::server, "mowra-server"); }));
    client.read_message_max(kMaxBridgeMessage);
    client.binary(true);
}

}  // namespace mowra::server

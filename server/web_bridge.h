// The WebSocket bridge: a page cannot open TCP connections, so the browser
// build carries each of the game's connections as one binary WebSocket. The
// bridge opens a TCP connection to this server's own game port for each, and
// copies bytes both ways unchanged: the request reaches the same HTTP
// handling, with the same time-outs and limits, as from a TCP client. The
// server's close of the connection closes the WebSocket; the WebSocket's
// close ends the client's side of the connection.
//
// Refused: anything but a WebSocket upgrade (400), a text message or a frame
// WebSockets forbid (the WebSocket is closed), a message over
// kMaxBridgeMessage bytes (closed as too big).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "server/lobby.h"
#include "server/request.h"

namespace mowra::server {

inline constexpr std::size_t kMaxBridgeMessage = kMaxRequestHead;

// What the bridge reads of a request head (all of `received`): whether it
// asks for a WebSocket upgrade, and the HTTP version to refuse it in.
struct BridgeRequest {
    bool upgrade = false;
    unsigned version = 10;
};
BridgeRequest ReadBridgeRequest(std::string_view received);

// Starts a bridge on a connection whose request head (all of `received`)
// asks for the bridge's path. `openBridges` counts the bridges alive.
void StartBridge(boost::asio::ip::tcp::socket socket, std::string received, boost::asio::ip::tcp::endpoint game,
                 Millis handshakeTimeout, std::shared_ptr<std::size_t> openBridges, EventLog log);

}  // namespace mowra::server

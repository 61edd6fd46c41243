// The device's port mapping: connections the game makes to one address and
// port go to another, like an emulator's port forwarding. The game keeps its
// build-time server address; the device setting
//
//     MOWRA_NET_MAP=127.0.0.1:80=127.0.0.1:8092[,A:P=B:Q ...]
//
// sends it wherever the server really listens; the device reads it and hands
// it over at start. connect() applies the map; nothing else (bind,
// getpeername ...) sees it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

#include "platform/winsock/bsd_sockets.h"

namespace Winsock {

struct NetRoute {
    Bsd::Endpoint from;  // as the game asks for it
    Bsd::Endpoint to;    // where the connection goes
};

// Parses the setting's text: ADDRESS:PORT=ADDRESS:PORT items separated by
// commas, dotted IPv4 addresses, ports 1 to 65535, no address:port mapped
// twice. An empty text is an empty map. A failure is a full sentence.
mowra::Result<std::vector<NetRoute>> ParseNetMap(const std::string& text);

// Installs the routes (the device at start, device_network.h; tests).
void SetNetMap(std::vector<NetRoute> routes);

// Where a connection asked for `to` goes: the mapped endpoint, or `to`.
Bsd::Endpoint RouteConnection(Bsd::Endpoint to);

}  // namespace Winsock

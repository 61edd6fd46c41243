// What the device tells its Winsock when it starts: whether it has sockets at
// all, its port map and its connect bound. The device reads them with its
// other settings (platform/settings.*, MOWRA_NO_SOCKETS, MOWRA_NET_MAP and
// MOWRA_CONNECT_TIMEOUT_MS); Winsock itself reads no environment.
#pragma once

#include <vector>

#include "platform/winsock/connect_bound.h"
#include "platform/winsock/net_map.h"

namespace Winsock {

struct DeviceNetwork {
    bool hasSockets = true;        // false: WSAStartup fails with WSASYSNOTREADY
    std::vector<NetRoute> netMap;  // where connections to some endpoints go instead
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
};

// Installs the device's network. Until the first call Winsock runs with the
// defaults above; a later call replaces all three.
void ConfigureDeviceNetwork(const DeviceNetwork& network);

}  // namespace Winsock

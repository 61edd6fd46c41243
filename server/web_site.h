// The browser build's side of the server (--web DIR): the page, the module
// and the packs as static files with the headers a threaded WebAssembly page
// needs, and the WebSocket bridge (web_bridge.h) at /mowra/bridge. The HTTP
// server hands it every connection whose request is not one of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/http_server.h"
#include "server/lobby.h"
#include "server/request.h"

namespace mowra::server {

inline constexpr std::string_view kBridgePath = "/mowra/bridge";

// The largest file served; the module and the packs are far smaller.
inline constexpr std::uintmax_t kMaxStaticFile = 64u << 20;

struct WebSiteOptions {
    std::filesystem::path root;          // the folder served, canonical
    boost::asio::ip::tcp::endpoint game; // where bridged connections go: this server
    std::size_t maxBridges = 4096;
    Millis handshakeTimeout{5000};
    // A client that takes no byte of an answer for this long is closed.
    Millis writeTimeout{10000};
    std::shared_ptr<BridgedConnections> bridged;
};

class WebSite {
public:
    WebSite(boost::asio::any_io_executor executor, WebSiteOptions options, EventLog log);

    // Takes over a connection after its request head: `received` is every
    // byte read from it so far (the head, maybe more). `client` is its
    // client's address and order; `slot` its place in the connection limits,
    // to be held for as long as the connection is open.
    void Take(boost::asio::ip::tcp::socket socket, std::string received, const RequestHead& head,
              const Sender& client, ConnectionSlot slot);

    std::size_t OpenBridges() const { return *openBridges_; }

private:
    boost::asio::any_io_executor executor_;
    WebSiteOptions options_;
    EventLog log_;
    std::shared_ptr<std::size_t> openBridges_ = std::make_shared<std::size_t>(0);
};

// The file a request path names under `root` (canonical), or nothing when it
// names none: outside the root, hidden, not a regular file. "/" is index.html.
std::optional<std::filesystem::path> StaticFilePath(const std::filesystem::path& root, std::string_view path);

// The Content-Type of a served file, by its extension.
std::string_view ContentType(const std::filesystem::path& file);

}  // namespace mowra::server

// The browser build's side of the server (--web DIR): the page, the module
// and the packs as static files, and the WebSocket bridge (web_bridge.h) at
// /mowra/bridge. The HTTP server hands it every connection whose request is
// not one of its own.
//
// Files go out as a web server sends them (web_files.h): with validators and
// 304s, cached for a year under hashed names, as their build-time .br or .gz
// copy when the request accepts one, streamed without reading them whole
// (file_answer.h). GET and HEAD; other methods get 405.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "server/request.h"
#include "server/types.h"

namespace mowra::server {

class BridgedConnections;

inline constexpr std::string_view kBridgePath = "/mowra/bridge";

struct WebSiteOptions {
    std::filesystem::path root;           // the folder served, canonical
    boost::asio::ip::tcp::endpoint game;  // where bridged connections go: this server
    std::size_t maxBridges = 4096;
    Millis handshakeTimeout{5000};
    Millis idleReader{5000};  // a download (or a page) that takes nothing for this long is cut off
    Millis linger{1000};
    // The bridge's game connections, known to the game port as their pages'.
    std::shared_ptr<BridgedConnections> bridged;
};

class WebSite {
public:
    WebSite(WebSiteOptions options, EventLog log);

    // Takes over a connection after its request head: `received` is every
    // byte read from it so far (the head, maybe more). `slot` is the
    // connection's place in the server's count of open connections: a file's
    // answer keeps it until the connection closes, and so does a bridge.
    // `client` is who sent it (its address and order): a bridged page.
    void Take(boost::asio::ip::tcp::socket socket, std::string received, const RequestHead& head,
              std::shared_ptr<void> slot, const Sender& client);

private:
    WebSiteOptions options_;
    EventLog log_;
    std::shared_ptr<std::size_t> openBridges_ = std::make_shared<std::size_t>(0);
};

// The file a request path names under `root` (canonical), or nothing when it
// names none: outside the root, hidden, not a regular file. "/" is index.html.
std::optional<std::filesystem::path> StaticFilePath(const std::filesystem::path& root, std::string_view path);

}  // namespace mowra::server

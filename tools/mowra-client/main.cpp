// mowra-client [--server ADDR:PORT] QUERY
// Performs one game-server request through the game's own transport and
// prints what the game would read from the reply.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Web/IPMANAGER/tcptransport/tcp_transport.h"

namespace {

constexpr auto kReplyTimeout = std::chrono::seconds(30);

const char* StateName(int state) {
    switch (state) {
        case Transport::ReplyRequesting: return "ReplyRequesting";
        case Transport::ReplySent: return "ReplySent";
        case Transport::ReplyReceiving: return "ReplyReceiving";
        case Transport::ReplyParsed: return "ReplyParsed";
        case Transport::ReplyIdle: return "ReplyIdle";
        case Transport::ReplyFailed: return "ReplyFailed";
        default: return "unknown";
    }
}

int Usage() {
    std::fprintf(stderr, "usage: mowra-client [--server ADDR:PORT] QUERY\n"
                         "  performs one game-server request, e.g. mowra-client ver=092\n");
    return 1;
}

// "a.b.c.d:port" with a port of 1..65535.
bool ParseServer(const std::string& text, std::string& address, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string portText = text.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(portText.c_str());
    if (port < 1 || port > 65535) return false;
    address = text.substr(0, colon);
    // Strictly four dotted numbers 0..255: the transport itself would quietly
    // turn anything else into 0.0.0.0.
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = address.find('.', start);
        const std::string part = address.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

int main(int argc, char** argv) {
    std::string query;
    std::string address = Transport::ServerAddress;
    int port = Transport::ServerPort;
    bool haveQuery = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--server") {
            if (i + 1 >= argc) return Usage();
            if (!ParseServer(argv[++i], address, port)) {
                std::fprintf(stderr, "mowra-client: --server wants ADDR:PORT with a dotted IPv4 address, not '%s'\n",
                             argv[i]);
                return 1;
            }
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!haveQuery) {
            query = arg;
            haveQuery = true;
        } else {
            return Usage();
        }
    }
    if (!haveQuery) return Usage();

    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(1, 1), &data); error != 0) {
        std::fprintf(stderr, "mowra-client: sockets are not available on this device (error %d)\n", error);
        return 1;
    }

    Transport::TTCPtransport& transport = theTransport;
    transport.SetServer(address, port, Transport::ServerHostName);
    transport.Request(query);

    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    int state = transport.GetReplyState();
    while (state != Transport::ReplyParsed && state != Transport::ReplyFailed &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state = transport.GetReplyState();
    }

    std::string game;
    if (state == Transport::ReplyParsed) {
        for (std::size_t i = 0; i < transport.gameValues.size(); ++i) {
            if (i > 0) game += ',';
            game += std::to_string(transport.gameValues[i]);
        }
    }
    const std::string command = state == Transport::ReplyParsed ? transport.GetCommand() : "";
    const std::string online = state == Transport::ReplyParsed ? transport.online : "";
    std::printf("state=%s command=%s game=%s online=%s\n", StateName(state), command.c_str(), game.c_str(),
                online.c_str());
    std::fflush(stdout);
    // Returning runs the static destructors while the manager thread still
    // runs, as the game's exit(0) does.
    if (state == Transport::ReplyParsed) return 0;

    if (state == Transport::ReplyFailed) {
        std::fprintf(stderr, "mowra-client: the request to %s:%d failed (no connection, no reply, or a reply over %zu bytes)\n",
                     address.c_str(), port, Transport::TTCPtransport::kReplyLimit);
    } else {
        std::fprintf(stderr, "mowra-client: no complete reply from %s:%d within %lld s\n", address.c_str(), port,
                     static_cast<long long>(kReplyTimeout.count()));
    }
    return 1;
}

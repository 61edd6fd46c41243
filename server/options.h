// Command line of mowra-server.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "server/address_limits.h"
#include "server/lobby.h"

namespace mowra::server {

struct ServerOptions {
    std::string address = "0.0.0.0";
    std::uint16_t port = 80;
    // A request head must arrive within this, and a client must take some
    // of its answer within this (a client that never reads is closed).
    Millis requestTimeout{5000};
    Millis linger{1000};  // after the answer, wait this long for the client to close
    std::size_t maxConnections = 4096;
    // Connections, players and registrations a second per client address.
    AddressLimitOptions addressLimits;
    int botDepth = 3;
    // "memory", or "redis://HOST:PORT[/DB]" to share players and games
    // with other processes.
    std::string store = "memory";
    // Redis AUTH: the password comes from this file (its first line), or
    // else from MOWRA_REDIS_PASSWORD; never from the command line.
    std::string storePasswordFile;
    std::string storeUser;  // --store-user: an ACL user, with the password
    std::string webRoot;    // --web: the browser build's folder, empty for none
    // --trust-proxy: take the client's address and its requests' order from
    // the balancer's X-Real-IP and X-Mowra-Order, from the balancer only: a
    // connection from 127.0.0.1 or ::1, or from a --balancer address.
    bool trustProxy = false;
    std::vector<std::string> balancers;  // --balancer ADDR, as written by the address parser
    LobbyOptions lobby;
};

struct ShowHelp {};
struct ShowVersion {};

// What the command line asks for: to serve, or a text to print.
using ParsedOptions = std::variant<ServerOptions, ShowHelp, ShowVersion>;

// The command line read, or what is wrong with it (a phrase naming the option).
Result<ParsedOptions> ParseOptions(int argc, const char* const* argv);

std::string UsageText();
std::string VersionText();

}  // namespace mowra::server

// Loopback helpers for the socket tests, written with the Winsock calls only.
#pragma once

#include <gtest/gtest.h>

#include "platform/winsock/winsock.h"

namespace winsock_test {

// Starts Winsock for each test and stops it after.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 with a port the system chose.
struct Listener {
    SOCKET s = INVALID_SOCKET;
    std::uint16_t port = 0;
};

inline Listener ListenOnLoopback() {
    Listener l;
    l.s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    if (bind(l.s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return l;
    int length = sizeof a;
    if (getsockname(l.s, reinterpret_cast<sockaddr*>(&a), &length) != 0) return l;
    l.port = ntohs(a.sin_port);
    if (listen(l.s, SOMAXCONN) != 0) l.port = 0;
    return l;
}

inline SOCKET ConnectTo(std::uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A connected pair: client and the server side accepted from a listener.
struct Pair {
    SOCKET client = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
    void Close() {
        if (client != INVALID_SOCKET) closesocket(client);
        if (server != INVALID_SOCKET) closesocket(server);
        client = server = INVALID_SOCKET;
    }
};

inline Pair ConnectedPair() {
    Pair p;
    Listener l = ListenOnLoopback();
    if (l.port == 0) return p;
    p.client = ConnectTo(l.port);
    p.server = accept(l.s, nullptr, nullptr);
    closesocket(l.s);
    return p;
}

inline Winsock::timeval Millis(int ms) { return Winsock::timeval{ms / 1000, (ms % 1000) * 1000}; }

}  // namespace winsock_test

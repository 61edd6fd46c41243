// Winsock for the life of a test fixture: a member declared before the
// transport starts it first and stops it after the transport is gone.
#pragma once

#include "platform/winsock/winsock.h"

namespace online_test {

struct WinsockStarted {
    WinsockStarted() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }
    ~WinsockStarted() {
        if (started) WSACleanup();
    }
    WinsockStarted(const WinsockStarted&) = delete;
    WinsockStarted& operator=(const WinsockStarted&) = delete;
    bool started = false;
};

}  // namespace online_test

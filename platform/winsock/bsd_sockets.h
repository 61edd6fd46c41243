// The POSIX side of the Winsock layer, in terms that collide with neither
// Winsock's names nor the C library's: descriptors are ints, addresses are
// host-order numbers, failures come back as Winsock error codes. Only
// bsd_sockets.cpp includes the POSIX socket headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Winsock::Bsd {

struct Endpoint {
    std::uint32_t address = 0;  // host byte order
    std::uint16_t port = 0;     // host byte order
};

// Each call returns -1 on failure and stores a Winsock error code in `error`.
int OpenStream(int& error);  // a blocking, close-on-exec TCP socket
// Waits at most timeoutMs (real time) for the peer's answer; then WSAETIMEDOUT.
int Connect(int fd, Endpoint to, int timeoutMs, int& error);
int Bind(int fd, Endpoint at, int& error);
int Listen(int fd, int backlog, int& error);
int Accept(int fd, Endpoint& peer, int& error);  // the new descriptor
int LocalName(int fd, Endpoint& name, int& error);
int PeerName(int fd, Endpoint& name, int& error);
// Byte counts, or -1. Send never raises SIGPIPE.
long Send(int fd, const char* data, std::size_t length, int flags, int& error);
long Recv(int fd, char* buffer, std::size_t length, int flags, int& error);
// Wakes any thread blocked on the socket (used when a handle is closed under it).
void Shutdown(int fd);
void Close(int fd);

enum class Option { Type, Error, ReuseAddress, KeepAlive, SendBuffer, ReceiveBuffer, NoDelay };
// Option::Type yields 1 for a stream socket; Option::Error a Winsock error code (0 = none).
int GetOption(int fd, Option option, int& value, int& error);
int SetOption(int fd, Option option, int value, int& error);

constexpr int kFlagOutOfBand = 0x1;
constexpr int kFlagPeek = 0x2;

struct PollItem {
    int fd = -1;
    bool wantRead = false;
    bool wantWrite = false;
    bool wantExcept = false;
    bool readable = false;
    bool writable = false;
    bool exceptional = false;
};

// Waits until one of the wanted conditions holds or the time-out passes
// (timeoutMicros < 0: no limit). Readable: recv would not block (data, the
// peer's close, an error, a pending connection). Writable: send would not
// block. Exceptional: urgent data, or a pending socket error, which is taken
// from the socket so that it is reported once. Returns the number of items
// with at least one condition, or -1.
int Poll(std::span<PollItem> items, long long timeoutMicros, int& error);

// Winsock's code for a POSIX errno value.
int ErrorFromErrno(int errnoValue);

}  // namespace Winsock::Bsd

// Windows Sockets 1.1 on the emulated device: our own declarations of the
// subset the game uses, implemented over BSD sockets (platform/winsock/*.cpp).
//
// How the names stay apart from the C library's
// ---------------------------------------------
// Everything is declared in namespace Winsock with Winsock's own types and
// values (SOCKET is a 32-bit handle, fd_set is a count plus 64 handles,
// SOL_SOCKET is 0xFFFF ...). The POSIX socket headers are included only by
// bsd_sockets.cpp, which never sees this header's global names, so the two
// sets of declarations never meet in one translation unit.
//
// Most names are then brought into the global namespace with
// using-declarations, so game code writes socket(AF_INET, SOCK_STREAM, 0),
// sockaddr_in, htons ... as on the device. Should a translation unit ever
// include <sys/socket.h> or <netinet/in.h> as well, the POSIX macros for
// AF_INET & co. make those using-declarations fail to compile: the mix is
// caught at build time, not at run time.
//
// Three names are the exception. glibc's <stdlib.h> (pulled in by nearly every
// standard C++ header) declares fd_set, struct timeval and select() in the
// global namespace and defines the FD_* macros. So:
//   - write Winsock::fd_set and Winsock::timeval in game code;
//   - select() is a global overload taking Winsock::fd_set, so a plain
//     select(0, &readSet, ...) call picks ours;
//   - FD_SETSIZE, FD_ZERO, FD_SET, FD_CLR and FD_ISSET are redefined below as
//     Winsock's (64 handles, FD_ISSET through __WSAFDIsSet). <cstdlib> is
//     included first so that the C library's definitions cannot come later
//     and replace ours.
//
// Handles are never 0 and never INVALID_SOCKET; the layer maps them to POSIX
// descriptors through a thread-safe table. A handle is not reused while the
// process lives (until 2^32 - 2 sockets have been made), so a stale handle
// held by one thread never names a socket another thread opened since.
//
// Behaviour the game relies on: sockets are blocking; connect() returns when
// the connection is made or has failed; select() honours Winsock's fd_set and
// reports, in the exception set, urgent data or a pending socket error (a
// reset connection, an unreachable peer), each error once: select() takes it
// from the socket as it reports it. A peer's orderly close is readiness to
// read (recv returns 0), as on Winsock; getsockopt on a closed or unknown
// handle fails with WSAENOTSOCK. send() never raises SIGPIPE.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>  // first, so the C library's FD_* macros exist before ours replace them

#include "platform/winsock/wsa_errors.h"

#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET

namespace Winsock {

using SOCKET = std::uint32_t;

constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SOCKET_ERROR = -1;

constexpr int FD_SETSIZE = 64;

struct fd_set {
    std::uint32_t fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

struct timeval {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

struct in_addr {
    std::uint32_t s_addr;  // network byte order
};

struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    std::int16_t sin_family;
    std::uint16_t sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    std::uint16_t iMaxSockets;
    std::uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

constexpr std::uint16_t MAKEWORD(unsigned low, unsigned high) {
    return static_cast<std::uint16_t>((low & 0xFF) | ((high & 0xFF) << 8));
}

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr std::uint32_t INADDR_ANY = 0x00000000;
constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001;
constexpr int SOMAXCONN = 5;

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;

// Option levels and names, with Winsock's values.
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;  // level IPPROTO_TCP

// Byte order: the device and this machine are both little-endian hosts, but
// the conversions do not assume it.
constexpr std::uint16_t htons(std::uint16_t v) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return __builtin_bit_cast(std::uint16_t, bytes);  // std::bit_cast is missing from older libc++ (Emscripten)
}
constexpr std::uint32_t htonl(std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return __builtin_bit_cast(std::uint32_t, bytes);
}
constexpr std::uint16_t ntohs(std::uint16_t v) { return htons(v); }
constexpr std::uint32_t ntohl(std::uint32_t v) { return htonl(v); }

// Start-up: version 1.1 (or any higher request, answered with 1.1). Fails with
// WSASYSNOTREADY when the device has no sockets (setting MOWRA_NO_SOCKETS=1),
// WSAVERNOTSUPPORTED below 1.1, WSAEFAULT without a WSADATA. Every socket
// call fails with WSANOTINITIALISED until WSAStartup has succeeded.
int WSAStartup(std::uint16_t versionRequested, WSADATA* data);
int WSACleanup();
// The calling thread's last error.
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int getpeername(SOCKET s, sockaddr* name, int* nameLength);
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int closesocket(SOCKET s);
int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength);
int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength);

// nfds is ignored, as on Winsock. Returns the number of ready handles summed
// over the three sets (each set is reduced to its ready handles), 0 on
// time-out, SOCKET_ERROR with WSAENOTSOCK when a set holds a handle that is
// not an open socket, WSAEINVAL when all sets are empty or missing. A null
// timeout waits without limit.
int select(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout);

// Non-zero when s is in the set.
int __WSAFDIsSet(SOCKET s, fd_set* set);

inline void FdZero(fd_set* set) { set->fd_count = 0; }

// Appends s unless it is already there or the set is full.
inline void FdSet(SOCKET s, fd_set* set) {
    for (std::uint32_t i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == s) return;
    }
    if (set->fd_count < static_cast<std::uint32_t>(FD_SETSIZE)) set->fd_array[set->fd_count++] = s;
}

// Removes s, keeping the order of the others.
inline void FdClr(SOCKET s, fd_set* set) {
    for (std::uint32_t i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == s) {
            for (std::uint32_t j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
            --set->fd_count;
            return;
        }
    }
}

}  // namespace Winsock

using Winsock::__WSAFDIsSet;
using Winsock::accept;
using Winsock::AF_INET;
using Winsock::bind;
using Winsock::closesocket;
using Winsock::connect;
using Winsock::getpeername;
using Winsock::getsockname;
using Winsock::getsockopt;
using Winsock::htonl;
using Winsock::htons;
using Winsock::in_addr;
using Winsock::INADDR_ANY;
using Winsock::INADDR_LOOPBACK;
using Winsock::INVALID_SOCKET;
using Winsock::IPPROTO_TCP;
using Winsock::listen;
using Winsock::MAKEWORD;
using Winsock::MSG_OOB;
using Winsock::MSG_PEEK;
using Winsock::ntohl;
using Winsock::ntohs;
using Winsock::recv;
using Winsock::select;
using Winsock::send;
using Winsock::setsockopt;
using Winsock::SO_ERROR;
using Winsock::SO_KEEPALIVE;
using Winsock::SO_RCVBUF;
using Winsock::SO_REUSEADDR;
using Winsock::SO_SNDBUF;
using Winsock::SO_TYPE;
using Winsock::SOCK_STREAM;
using Winsock::sockaddr;
using Winsock::sockaddr_in;
using Winsock::SOCKET;
using Winsock::socket;
using Winsock::SOCKET_ERROR;
using Winsock::SOL_SOCKET;
using Winsock::SOMAXCONN;
using Winsock::TCP_NODELAY;
using Winsock::WSACleanup;
using Winsock::WSADATA;
using Winsock::WSAGetLastError;
using Winsock::WSASetLastError;
using Winsock::WSAStartup;
using namespace Winsock::Errors;  // the WSAE* codes

#define FD_SETSIZE 64
#define FD_ZERO(set) (::Winsock::FdZero(set))
#define FD_SET(s, set) (::Winsock::FdSet((s), (set)))
#define FD_CLR(s, set) (::Winsock::FdClr((s), (set)))
#define FD_ISSET(s, set) (::Winsock::__WSAFDIsSet((s), (set)))

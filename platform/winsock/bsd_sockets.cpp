// BSD sockets behind the Winsock layer. This is the only file of the layer
// that sees the POSIX socket headers.
#include "platform/winsock/bsd_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/winsock/wsa_errors.h"

namespace Winsock::Bsd {
namespace {

// Reads errno, so it must run before any other call that could overwrite it. The -1 lets callers
// return its result directly.
int Fail(int& error) {
    error = ErrorFromErrno(errno);
    return -1;
}

// Endpoint holds address and port in host byte order, the kernel wants network order. Address
// 0x7F000001 is stored as the bytes 7F 00 00 01, which is 127.0.0.1.
sockaddr_in ToSockaddr(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Flags other than these two are dropped silently.
int ToPosixFlags(int flags) {
    int out = 0;
    if (flags & kFlagOutOfBand) out |= MSG_OOB;
    if (flags & kFlagPeek) out |= MSG_PEEK;
    return out;
}

// Returns false, with level and name untouched, for a value outside the enumeration; callers
// report that as WSAENOPROTOOPT.
bool OptionLevelAndName(Option option, int& level, int& name) {
    switch (option) {
        case Option::Type:
            level = SOL_SOCKET;
            name = SO_TYPE;
            return true;
        case Option::Error:
            level = SOL_SOCKET;
            name = SO_ERROR;
            return true;
        case Option::ReuseAddress:
            level = SOL_SOCKET;
            name = SO_REUSEADDR;
            return true;
        case Option::KeepAlive:
            level = SOL_SOCKET;
            name = SO_KEEPALIVE;
            return true;
        case Option::SendBuffer:
            level = SOL_SOCKET;
            name = SO_SNDBUF;
            return true;
        case Option::ReceiveBuffer:
            level = SOL_SOCKET;
            name = SO_RCVBUF;
            return true;
        case Option::NoDelay:
            level = IPPROTO_TCP;
            name = TCP_NODELAY;
            return true;
    }
    return false;
}

// Takes the socket's pending error, so a later poll no longer reports it.
int TakePendingError(int fd) {
    int value = 0;
    socklen_t length = sizeof value;
    // Reading SO_ERROR also clears it. If the read itself fails, that failure is returned in place
    // of the pending error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return ErrorFromErrno(errno);
    return value == 0 ? 0 : ErrorFromErrno(value);
}

}  // namespace

int ErrorFromErrno(int e) {
    switch (e) {
        case EINTR: return WSAEINTR;
        // A closed descriptor gives EBADF, which Winsock callers know as "not a socket".
        case EBADF: return WSAENOTSOCK;
        case EACCES:
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would not
        // compile.
        case EAGAIN: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEINPROGRESS;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EDESTADDRREQ: return WSAEDESTADDRREQ;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET:
        // Sending on a connection that can no longer be written gives EPIPE here; callers see it
        // as a reset connection.
        case EPIPE: return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH:
        case EHOSTDOWN: return WSAEHOSTUNREACH;
        // An errno without a mapping still yields an error code, never 0, so a failure cannot pass
        // for success.
        default: return WSAEINVAL;
    }
}

int OpenStream(int& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? Fail(error) : fd;
}

int Connect(int fd, Endpoint to, int timeoutMs, int& error) {
    // Non-blocking for the attempt, so that it can be bounded; the socket is
    // blocking again afterwards, whatever the outcome.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(error);
    const auto restore = [fd, flags] { ::fcntl(fd, F_SETFL, flags); };

    const sockaddr_in a = ToSockaddr(to);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        restore();
        return 0;
    }
    // After EINTR the kernel also carries on with the attempt, so both cases wait below rather
    // than calling connect again.
    if (errno != EINPROGRESS && errno != EINTR) {
        // The error is read before restore, whose fcntl call could change errno.
        const int failure = Fail(error);
        restore();
        return failure;
    }
    // The kernel goes on connecting; wait for the outcome, at most timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped at zero because a negative timeout would make poll wait without limit.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) break;
        if (ready == 0) {
            // No answer in time: give the attempt up, so that it cannot
            // complete later behind the game's back.
            sockaddr none{};
            // Connecting to AF_UNSPEC is how a pending attempt is dissolved without closing the
            // socket.
            none.sa_family = AF_UNSPEC;
            ::connect(fd, &none, sizeof none);
            restore();
            error = WSAETIMEDOUT;
            return -1;
        }
        if (errno != EINTR) {
            const int failure = Fail(error);
            restore();
            return failure;
        }
    }
    restore();
    // Being writable only says that the attempt has ended. The pending error tells how: 0 for
    // connected, or for example ECONNREFUSED, returned as WSAECONNREFUSED.
    const int pending = TakePendingError(fd);
    if (pending != 0) {
        error = pending;
        return -1;
    }
    return 0;
}

int Bind(int fd, Endpoint at, int& error) {
    const sockaddr_in a = ToSockaddr(at);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : Fail(error);
}

int Listen(int fd, int backlog, int& error) { return ::listen(fd, backlog) == 0 ? 0 : Fail(error); }

int Accept(int fd, Endpoint& peer, int& error) {
    for (;;) {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        // Close-on-exec is not inherited from the listening socket, so it is requested again, in
        // the same call that creates the descriptor.
        const int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
        if (s >= 0) {
            peer = FromSockaddr(a);
            return s;
        }
        // A signal restarts the wait and is not reported to the caller. Peer is written only on
        // success.
        if (errno != EINTR) return Fail(error);
    }
}

// After binding to port 0 this is how the port chosen by the system is learned.
int LocalName(int fd, Endpoint& name, int& error) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return Fail(error);
    name = FromSockaddr(a);
    return 0;
}

int PeerName(int fd, Endpoint& name, int& error) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return Fail(error);
    name = FromSockaddr(a);
    return 0;
}

long Send(int fd, const char* data, std::size_t length, int flags, int& error) {
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
        // process by default. The count returned may be less than length, and the rest is left to
        // the caller.
        const ssize_t n = ::send(fd, data, length, ToPosixFlags(flags) | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return Fail(error);
    }
}

long Recv(int fd, char* buffer, std::size_t length, int flags, int& error) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, length, ToPosixFlags(flags));
        // For a nonzero length, 0 means the peer has closed its sending side; it is not an error.
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return Fail(error);
    }
}

// Ends traffic in both directions but keeps the descriptor, which still has to go through Close.
void Shutdown(int fd) { ::shutdown(fd, SHUT_RDWR); }

void Close(int fd) {
    if (fd >= 0) ::close(fd);
}

int GetOption(int fd, Option option, int& value, int& error) {
    // Handled apart from the other options because the value read is itself an errno and must be
    // translated. Reading it clears it, so a second query gives 0 unless a new error has occurred.
    if (option == Option::Error) {
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return Fail(error);
        value = pending == 0 ? 0 : ErrorFromErrno(pending);
        return 0;
    }
    int level = 0, name = 0;
    if (!OptionLevelAndName(option, level, name)) {
        error = WSAENOPROTOOPT;
        return -1;
    }
    int raw = 0;
    socklen_t length = sizeof raw;
    if (::getsockopt(fd, level, name, &raw, &length) != 0) return Fail(error);
    // SOCK_STREAM is 1 both here and on Winsock; SO_TYPE needs no mapping.
    value = raw;
    return 0;
}

int SetOption(int fd, Option option, int value, int& error) {
    int level = 0, name = 0;
    // Type and Error can be read but not set, so they are refused before the table is consulted.
    if (option == Option::Type || option == Option::Error || !OptionLevelAndName(option, level, name)) {
        error = WSAENOPROTOOPT;
        return -1;
    }
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : Fail(error);
}

// A negative timeout waits without limit and zero checks once. The result counts items, not
// conditions: one that is both readable and writable adds 1.
int Poll(std::span<PollItem> items, long long timeoutMicros, int& error) {
    std::vector<pollfd> fds(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        short events = 0;
        if (items[i].wantRead) events |= POLLIN;
        if (items[i].wantWrite) events |= POLLOUT;
        if (items[i].wantExcept) events |= POLLPRI;
        fds[i] = pollfd{items[i].fd, events, 0};
    }
    using Clock = std::chrono::steady_clock;
    // Set once, so that retries after a signal or an unwanted wake-up use only the time that is
    // left.
    const auto deadline = Clock::now() + std::chrono::microseconds(timeoutMicros < 0 ? 0 : timeoutMicros);
    for (;;) {
        timespec wait{};
        timespec* waitPtr = nullptr;
        if (timeoutMicros >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            const long long ns = left.count() > 0 ? left.count() : 0;
            // The nanosecond part must stay below one second: 2500000 microseconds become 2
            // seconds and 500000000 nanoseconds.
            wait.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            wait.tv_nsec = static_cast<long>(ns % 1000000000LL);
            // Left null for a negative timeout, which makes ppoll wait until something happens.
            waitPtr = &wait;
        }
        const int n = ::ppoll(fds.data(), fds.size(), waitPtr, nullptr);
        if (n < 0) {
            if (errno == EINTR) continue;
            // On failure the result fields of the items are not updated.
            return Fail(error);
        }
        int ready = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            PollItem& item = items[i];
            const short r = fds[i].revents;
            // Hang-up and error count as readable, so that the caller's next receive meets the end
            // of the stream or the error.
            item.readable = item.wantRead && (r & (POLLIN | POLLHUP | POLLERR));
            item.writable = item.wantWrite && (r & (POLLOUT | POLLERR));
            item.exceptional = false;
            if (item.wantExcept) {
                // Hang-up alone is not exceptional: a closed connection is a
                // read event, and a socket that never connected would
                // otherwise be reported in every call.
                if (r & POLLPRI) item.exceptional = true;
                if ((r & POLLERR) && TakePendingError(item.fd) != 0) item.exceptional = true;
            }
            if (item.readable || item.writable || item.exceptional) {
                ++ready;
            } else if (r != 0) {
                // Woken by a condition the caller did not ask about (poll
                // always reports hang-up): stop watching this descriptor, or
                // the wait would turn into a busy loop.
                fds[i].fd = -1;
            }
        }
        // On a timeout all events are zero, so the loop above has cleared every result field and
        // ready is 0.
        if (ready > 0 || n == 0) return ready;
        // Reached when only unrequested conditions woke the wait; it goes on with the descriptors
        // that are left until the deadline.
        if (timeoutMicros >= 0 && Clock::now() >= deadline) return 0;
    }
}

}  // namespace Winsock::Bsd

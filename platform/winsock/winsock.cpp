// Winsock 1.1 calls over the handle table and the BSD side (bsd_sockets.cpp).
#include "platform/winsock/winsock.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/winsock/bsd_sockets.h"
#include "platform/winsock/connect_bound.h"
#include "platform/winsock/device_network.h"
#include "platform/winsock/handle_table.h"
#include "platform/winsock/net_map.h"

namespace Winsock {
namespace {

// Successful WSAStartup calls not yet matched by WSACleanup, for the whole process.
std::atomic<int> startCount{0};
// One per thread, so a failure elsewhere cannot overwrite a code this thread is about to read.
// Successful calls leave the old code in place.
thread_local int lastError = 0;

// False models a device without Winsock (the device setting MOWRA_NO_SOCKETS=1).
std::atomic<bool> deviceHasSockets{true};

// Lets a call record its code and fail in one expression.
int Error(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

// Sets the error itself, so callers just return their failure value.
bool Started() {
    if (startCount.load(std::memory_order_acquire) > 0) return true;
    lastError = WSANOTINITIALISED;
    return false;
}

// The open socket behind s, or null with WSAENOTSOCK set.
std::shared_ptr<OpenSocket> Lookup(SOCKET s) {
    // The reference keeps the descriptor open until the caller lets go of it, even if closesocket
    // removes the handle in the meantime.
    auto socket = HandleTable::Instance().Find(s);
    if (!socket) lastError = WSAENOTSOCK;
    return socket;
}

bool ReadAddress(const sockaddr* name, int length, Bsd::Endpoint& out) {
    if (name == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
        lastError = WSAEFAULT;
        return false;
    }
    // Copied rather than cast, so name needs no particular alignment. A longer length is accepted,
    // but only the first 16 bytes are read.
    sockaddr_in in{};
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != AF_INET) {
        lastError = WSAEAFNOSUPPORT;
        return false;
    }
    out.address = ntohl(in.sin_addr.s_addr);
    out.port = ntohs(in.sin_port);
    return true;
}

// Checks an optional out-address before the call that fills it.
bool AddressRoom(const sockaddr* name, const int* length) {
    if (name == nullptr) return true;
    if (length == nullptr || *length < static_cast<int>(sizeof(sockaddr_in))) {
        lastError = WSAEFAULT;
        return false;
    }
    return true;
}

// Relies on AddressRoom having passed: with a non-null name it writes 16 bytes and stores through
// length without checking either. The local starts zeroed, so sin_zero goes out as zeros.
void WriteAddress(Bsd::Endpoint e, sockaddr* name, int* length) {
    if (name == nullptr) return;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(e.port);
    in.sin_addr.s_addr = htonl(e.address);
    std::memcpy(name, &in, sizeof in);
    *length = sizeof in;
}

// On false, option is left unset and the caller must not use it. The level has to be matched along
// with the name, because names are only looked up within their own level.
bool ToOption(int level, int name, Bsd::Option& option) {
    if (level == SOL_SOCKET) {
        switch (name) {
            case SO_TYPE: option = Bsd::Option::Type; return true;
            case SO_ERROR: option = Bsd::Option::Error; return true;
            case SO_REUSEADDR: option = Bsd::Option::ReuseAddress; return true;
            case SO_KEEPALIVE: option = Bsd::Option::KeepAlive; return true;
            case SO_SNDBUF: option = Bsd::Option::SendBuffer; return true;
            case SO_RCVBUF: option = Bsd::Option::ReceiveBuffer; return true;
            default: return false;
        }
    }
    if (level == IPPROTO_TCP && name == TCP_NODELAY) {
        option = Bsd::Option::NoDelay;
        return true;
    }
    return false;
}

// Clears the two supported bits and refuses whatever remains: 0x3 leaves 0 and passes, 0x4 stays
// 0x4 and fails.
bool ValidFlags(int flags) { return (flags & ~(MSG_OOB | MSG_PEEK)) == 0; }

// The constants on both sides have equal values, but translating them bit by bit keeps this layer
// from depending on that.
int BsdFlags(int flags) {
    return ((flags & MSG_OOB) ? Bsd::kFlagOutOfBand : 0) | ((flags & MSG_PEEK) ? Bsd::kFlagPeek : 0);
}

}  // namespace

void ConfigureDeviceNetwork(const DeviceNetwork& network) {
    SetNetMap(network.netMap);
    SetConnectTimeout(network.connectTimeoutMs);
    // Stored last, with release order: a WSAStartup that reads this value also sees the map and
    // the bound installed before it.
    deviceHasSockets.store(network.hasSockets, std::memory_order_release);
}

int WSAStartup(std::uint16_t versionRequested, WSADATA* data) {
    // WSAStartup reports its error as its result, not through WSAGetLastError.
    if (!deviceHasSockets.load(std::memory_order_acquire)) return WSASYSNOTREADY;
    // The major version is in the low byte: 0x0101 is 1.1 and 0x0002 is 2.0, both accepted, while
    // 0x0001 is 1.0 and is refused.
    const unsigned major = versionRequested & 0xFF;
    const unsigned minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (data == nullptr) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    std::strcpy(data->szDescription, "Mowra device sockets 1.1");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 0x7FFF;
    data->iMaxUdpDg = 0;
    // Counted only once all the checks have passed, so a failed start must not be paired with a
    // WSACleanup.
    startCount.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int WSACleanup() {
    int count = startCount.load(std::memory_order_acquire);
    while (count > 0) {
        // A plain decrement could take the count below 0 when two threads clean up at once. A
        // failed exchange reloads count, and the loop tests it again.
        if (startCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return 0;
    }
    return Error(WSANOTINITIALISED);
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }

SOCKET socket(int family, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    // Error returns an int, so the comma operator discards that and yields INVALID_SOCKET as the
    // result.
    if (family != AF_INET) return Error(WSAEAFNOSUPPORT), INVALID_SOCKET;
    if (type != SOCK_STREAM) return Error(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
    if (protocol != 0 && protocol != IPPROTO_TCP) return Error(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    int error = 0;
    const int fd = Bsd::OpenStream(error);
    if (fd < 0) return Error(error), INVALID_SOCKET;
    const SOCKET s = HandleTable::Instance().Insert(fd);
    // Insert owns fd even when it finds no free handle, so there is nothing to close here.
    if (s == 0) return Error(WSAEMFILE), INVALID_SOCKET;
    return s;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
    if (!Started()) return SOCKET_ERROR;
    Bsd::Endpoint to;
    // The address is checked before the handle, so when both are bad the caller gets the address
    // error.
    if (!ReadAddress(name, nameLength, to)) return SOCKET_ERROR;
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    // Route and bound are read anew for each connect, so a changed configuration also applies to
    // sockets that already exist. RouteConnection returns a copy and has released its lock before
    // the wait begins.
    return Bsd::Connect(socket->Fd(), RouteConnection(to), ConnectTimeoutMs(), error) == 0 ? 0 : Error(error);
}

int bind(SOCKET s, const sockaddr* name, int nameLength) {
    if (!Started()) return SOCKET_ERROR;
    Bsd::Endpoint at;
    if (!ReadAddress(name, nameLength, at)) return SOCKET_ERROR;
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    return Bsd::Bind(socket->Fd(), at, error) == 0 ? 0 : Error(error);
}

int listen(SOCKET s, int backlog) {
    if (!Started()) return SOCKET_ERROR;
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    return Bsd::Listen(socket->Fd(), backlog, error) == 0 ? 0 : Error(error);
}

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength) {
    if (!Started()) return INVALID_SOCKET;
    // Checked before accepting: afterwards the connection would already be off the queue, and
    // failing would lose it.
    if (!AddressRoom(address, addressLength)) return INVALID_SOCKET;
    const auto socket = Lookup(s);
    if (!socket) return INVALID_SOCKET;
    int error = 0;
    Bsd::Endpoint peer;
    const int fd = Bsd::Accept(socket->Fd(), peer, error);
    if (fd < 0) return Error(error), INVALID_SOCKET;
    const SOCKET accepted = HandleTable::Instance().Insert(fd);
    if (accepted == 0) return Error(WSAEMFILE), INVALID_SOCKET;
    WriteAddress(peer, address, addressLength);
    return accepted;
}

namespace {

// getsockname and getpeername differ only in which end they ask for.
int NameOf(SOCKET s, sockaddr* name, int* nameLength, int (*ask)(int fd, Bsd::Endpoint& name, int& error)) {
    if (!Started()) return SOCKET_ERROR;
    // AddressRoom lets a null name pass because accept allows one. Here the name is the whole
    // result, so null is refused first.
    if (name == nullptr || !AddressRoom(name, nameLength)) return Error(WSAEFAULT);
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    Bsd::Endpoint e;
    if (ask(socket->Fd(), e, error) != 0) return Error(error);
    WriteAddress(e, name, nameLength);
    return 0;
}

}  // namespace

int getsockname(SOCKET s, sockaddr* name, int* nameLength) { return NameOf(s, name, nameLength, Bsd::LocalName); }

int getpeername(SOCKET s, sockaddr* name, int* nameLength) { return NameOf(s, name, nameLength, Bsd::PeerName); }

int send(SOCKET s, const char* data, int length, int flags) {
    if (!Started()) return SOCKET_ERROR;
    // A null pointer is fine when length is 0. A negative length has to stop here, since the cast
    // to size_t below would make -1 an enormous count.
    if (length < 0 || (data == nullptr && length > 0)) return Error(WSAEFAULT);
    if (!ValidFlags(flags)) return Error(WSAEOPNOTSUPP);
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    const long n = Bsd::Send(socket->Fd(), data, static_cast<std::size_t>(length), BsdFlags(flags), error);
    // The count is passed on as it is; nothing here loops to send a remainder.
    return n < 0 ? Error(error) : static_cast<int>(n);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    if (!Started()) return SOCKET_ERROR;
    if (length < 0 || (buffer == nullptr && length > 0)) return Error(WSAEFAULT);
    if (!ValidFlags(flags)) return Error(WSAEOPNOTSUPP);
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    int error = 0;
    const long n = Bsd::Recv(socket->Fd(), buffer, static_cast<std::size_t>(length), BsdFlags(flags), error);
    // A result of 0, the peer's orderly close, passes through as success and leaves the last error
    // alone.
    return n < 0 ? Error(error) : static_cast<int>(n);
}

int closesocket(SOCKET s) {
    if (!Started()) return SOCKET_ERROR;
    // Removing comes first, so new calls no longer find the handle. If two threads close it
    // together, one gets the socket and the other WSAENOTSOCK.
    auto socket = HandleTable::Instance().Remove(s);
    if (!socket) return Error(WSAENOTSOCK);
    // Another thread is inside a call on this socket: wake it; the descriptor
    // closes when that call lets go of it.
    if (socket.use_count() > 1) Bsd::Shutdown(socket->Fd());
    // Returning drops this reference; if no other call holds one, that closes the descriptor.
    return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* valueLength) {
    if (!Started()) return SOCKET_ERROR;
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    Bsd::Option option;
    if (!ToOption(level, name, option)) return Error(WSAENOPROTOOPT);
    // Options travel as a full int, the on/off ones too, so a shorter buffer is refused.
    if (value == nullptr || valueLength == nullptr || *valueLength < static_cast<int>(sizeof(int)))
        return Error(WSAEFAULT);
    int error = 0, result = 0;
    if (Bsd::GetOption(socket->Fd(), option, result, error) != 0) return Error(error);
    std::memcpy(value, &result, sizeof result);
    *valueLength = sizeof result;
    return 0;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int valueLength) {
    if (!Started()) return SOCKET_ERROR;
    const auto socket = Lookup(s);
    if (!socket) return SOCKET_ERROR;
    Bsd::Option option;
    if (!ToOption(level, name, option)) return Error(WSAENOPROTOOPT);
    if (value == nullptr || valueLength < static_cast<int>(sizeof(int))) return Error(WSAEFAULT);
    int v = 0;
    // value is a char pointer that may not be aligned for an int. Bytes beyond the first int are
    // ignored.
    std::memcpy(&v, value, sizeof v);
    int error = 0;
    return Bsd::SetOption(socket->Fd(), option, v, error) == 0 ? 0 : Error(error);
}

int __WSAFDIsSet(SOCKET s, fd_set* set) {
    if (set == nullptr) return 0;
    // The cap keeps a count that was never set up from leading the scan past the end of fd_array.
    const std::uint32_t count = set->fd_count < FD_SETSIZE ? set->fd_count : FD_SETSIZE;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (set->fd_array[i] == s) return 1;
    }
    return 0;
}

// Works in three passes: check the sets, gather poll items, then cut each set down to its ready
// handles. The sets are written only in the last pass, so every failure leaves them as the caller
// passed them.
int select(int /*nfds*/, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) {
    if (!Started()) return SOCKET_ERROR;
    fd_set* const sets[3] = {readSet, writeSet, exceptSet};
    std::size_t total = 0;
    for (fd_set* set : sets) {
        if (set == nullptr) continue;
        // The later passes index fd_array up to fd_count, so a larger count must be refused here.
        if (set->fd_count > static_cast<std::uint32_t>(FD_SETSIZE)) return Error(WSAEINVAL);
        total += set->fd_count;
    }
    if (total == 0) return Error(WSAEINVAL);
    // A negative time-out must not get through, because Poll takes a negative number as no limit.
    if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) return Error(WSAEINVAL);

    // One poll entry per distinct handle; the references keep each
    // descriptor open while we wait on it.
    std::vector<SOCKET> handles;
    std::vector<std::shared_ptr<OpenSocket>> sockets;
    std::vector<Bsd::PollItem> items;
    // Returns the item for s, adding it on first sight, or null when the handle is not open. The
    // three vectors grow together, so index i means the same socket in each. Adding an item may
    // move the others, so a returned pointer is good only until the next call.
    auto itemFor = [&](SOCKET s) -> Bsd::PollItem* {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] == s) return &items[i];
        }
        auto socket = HandleTable::Instance().Find(s);
        if (!socket) return nullptr;
        handles.push_back(s);
        items.push_back(Bsd::PollItem{socket->Fd()});
        // Moved last, because the line above still needs the descriptor.
        sockets.push_back(std::move(socket));
        return &items.back();
    };
    // A handle in several sets shares one item: with 256 and 257 to read and 256 to write there
    // are two items, and the first wants both.
    for (int which = 0; which < 3; ++which) {
        fd_set* set = sets[which];
        if (set == nullptr) continue;
        for (std::uint32_t i = 0; i < set->fd_count; ++i) {
            Bsd::PollItem* item = itemFor(set->fd_array[i]);
            if (item == nullptr) return Error(WSAENOTSOCK);
            if (which == 0) item->wantRead = true;
            if (which == 1) item->wantWrite = true;
            if (which == 2) item->wantExcept = true;
        }
    }

    // Widened before multiplying, since 32 bits would overflow beyond 2147 seconds. 2 s and 500000
    // us give 2500000; a zero time-out gives 0, which does not wait.
    const long long micros =
        timeout == nullptr ? -1 : static_cast<long long>(timeout->tv_sec) * 1000000LL + timeout->tv_usec;
    int error = 0;
    if (Bsd::Poll(items, micros, error) < 0) return Error(error);

    int ready = 0;
    for (int which = 0; which < 3; ++which) {
        fd_set* set = sets[which];
        if (set == nullptr) continue;
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < set->fd_count; ++i) {
            const SOCKET s = set->fd_array[i];
            // Each handle was entered before the wait, so this finds its item and is not null,
            // even if another thread has closed the handle since.
            const Bsd::PollItem* item = itemFor(s);
            const bool on = which == 0 ? item->readable : which == 1 ? item->writable : item->exceptional;
            // kept never passes i, so only entries already read are overwritten: A, B, C with B
            // not ready becomes A, C and a count of 2.
            if (on) set->fd_array[kept++] = s;
        }
        set->fd_count = kept;
        // A handle ready in two sets counts twice, so the sum can exceed the number of items Poll
        // reported.
        ready += static_cast<int>(kept);
    }
    return ready;
}

}  // namespace Winsock

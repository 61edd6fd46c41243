/*
 * Implements a channel over a Winsock stream socket. Connect, Attach and Listen each take
 * socketLock, reset the channel and then install a new handle, and the manager thread later calls
 * OnAcceptable or OnReadable when that handle is ready. Setting the channel active is what makes
 * the manager poll it. Received bytes, closes and failures go on to the subclass through the
 * virtual reports.
 */
#include "Web/IPMANAGER/tcptransport/tcp_channel.h"

namespace Transport {
namespace {

sockaddr_in ToSockaddr(const TIPAddress& address, bool anyWhenZero) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only the low 16 bits of the port are used: 65616 would become 80.
    a.sin_port = htons(static_cast<std::uint16_t>(address.port & 0xFFFF));
    const std::uint32_t host = address.ToHostOrder();
    a.sin_addr.s_addr = htonl(host == 0 && anyWhenZero ? INADDR_ANY : host);
    return a;
}

}  // namespace

TTCPchannel::TTCPchannel() { SetSocketGuard(&socketLock); }

TTCPchannel::~TTCPchannel() {
    // This must come first: the manager may be inside Dispatch holding socketLock, and Unregister
    // returns only when it is done. After that the guard can be cleared and the lock destroyed.
    Unregister();
    SetSocketGuard(nullptr);
}

int TTCPchannel::Connect(const TIPAddress& address) {
    // The lock spans the reset and the whole connect, so the manager can never
    // act on the new socket with a report it got for the old one.
    CLockHold hold(socketLock);
    Reset(1);
    const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, 0);
    // Zero means no socket, so INVALID_SOCKET is turned into it; SendRaw and OnReadable test for
    // zero alone.
    socket.store(s == INVALID_SOCKET ? 0 : s);
    if (s != INVALID_SOCKET) {
        const sockaddr_in a = ToSockaddr(address, false);
        if (Winsock::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != SOCKET_ERROR) {
            remote = address;
            SetActive();
            // The blocking connect has already succeeded. This state makes the manager watch for
            // write readiness, and it is the manager thread that then moves the channel to
            // ChannelConnected and calls OnConnected.
            SetState(ChannelConnecting);
            return 1;
        }
    }
    // A socket whose connect failed stays in the channel until the next Reset closes it.
    Fail();
    return 0;
}

int TTCPchannel::Attach(const TIPAddress& address, SOCKET s) {
    CLockHold hold(socketLock);
    Reset(1);
    SetState(ChannelConnected);
    // From here the channel owns the caller's handle, and a later Reset closes it. OnConnected is
    // not called for an adopted socket.
    socket.store(s);
    remote = address;
    SetActive();
    return 1;
}

int TTCPchannel::Listen(TIPAddress& address) {
    CLockHold hold(socketLock);
    Reset(1);
    local.Clear();
    const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, 0);
    socket.store(s == INVALID_SOCKET ? 0 : s);
    bool ok = s != INVALID_SOCKET;
    if (ok) {
        const sockaddr_in a = ToSockaddr(address, true);
        ok = Winsock::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    sockaddr_in bound{};
    if (ok) {
        int length = sizeof bound;
        ok = Winsock::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    }
    if (ok) {
        local.SetFromHostOrder(ntohl(bound.sin_addr.s_addr));
        local.port = ntohs(bound.sin_port);
        // Written back before listen() is called, so the caller's address has changed even when
        // that last step fails.
        address = local;
        ok = Winsock::listen(s, 1) == 0;
    }
    if (ok) {
        SetState(ChannelListening);
        SetActive();
        return 1;
    }
    Fail();
    return 0;
}

int TTCPchannel::Send(const char* data, int length) {
    if (GetState() != ChannelConnected || data == nullptr || length == 0) return 0;
    SendRaw(data, length);
    return 1;
}

void TTCPchannel::SendRaw(const char* data, int length) {
    CLockHold hold(socketLock);
    // The handle is read under the lock, so Connect or Reset cannot replace or close it between
    // this load and the send.
    const SOCKET s = socket.load();
    if (s == 0) return;
    if (Winsock::send(s, data, length, 0) == SOCKET_ERROR) Fail();
}

int TTCPchannel::OnReadable() {
    char buffer[kReceiveChunk];
    int n;
    {
        CLockHold hold(socketLock);
        const SOCKET s = socket.load();
        if (s == 0) return 0;
        n = Winsock::recv(s, buffer, sizeof buffer, 0);
    }
    // The inner hold has ended, but when Dispatch made the call its own hold on the same lock
    // still covers the reports below.
    if (n == SOCKET_ERROR) {
        Disconnect();
        // Fail has to follow Disconnect, which sets ChannelIdle and would otherwise wipe out the
        // failed state.
        Fail();
        return 0;
    }
    // Zero bytes means the peer has closed its side in the normal way, so this is a close and not
    // a failure.
    if (n == 0) {
        Disconnect();
        return 0;
    }
    OnData(buffer, n);
    return 1;
}

void TTCPchannel::OnAcceptable() {
    if (!IsActive()) return;
    ClearActive();  // a second report for the same peer must not accept twice
    {
        CLockHold hold(socketLock);
        const SOCKET listening = socket.load();
        sockaddr_in peer{};
        int length = sizeof peer;
        const SOCKET accepted = Winsock::accept(listening, reinterpret_cast<sockaddr*>(&peer), &length);
        // The listener is closed whatever accept returned, so one Listen serves at most one peer.
        closesocket(listening);
        if (accepted == INVALID_SOCKET) {
            // No peer after all: without a socket the channel cannot be connected.
            socket.store(0);
            Fail();
            return;
        }
        socket.store(accepted);
        remote.SetFromHostOrder(ntohl(peer.sin_addr.s_addr));
        remote.port = ntohs(peer.sin_port);
    }
    SetState(ChannelConnected);
    OnConnected();
    // Polling resumes only after OnConnected has run, now on the accepted socket.
    SetActive();
}

}  // namespace Transport

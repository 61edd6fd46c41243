// A channel over one blocking Winsock stream socket: connect, listen, accept,
// adopt a socket, send, receive. What the received bytes mean, and what to do
// on connection, close and failure, is left to a subclass (OnData & co.).
#pragma once

#include "Web/IPMANAGER/tcptransport/base_channel.h"

namespace Transport {

class TTCPchannel : public TBaseChannel {
public:
    TTCPchannel();
    ~TTCPchannel() override;

    // Resets, then opens a socket and connects; blocks until the connection
    // is made or has failed. 1 on success (ChannelConnecting), 0 on failure
    // (ChannelFailed, OnFailed called).
    int Connect(const TIPAddress& address) override;
    // Adopts an already connected socket.
    int Attach(const TIPAddress& address, SOCKET s) override;
    // Binds (port 0: the system chooses; address 0: any) and listens; the
    // caller's address receives the bound one.
    int Listen(TIPAddress& address) override;
    // Sends only while ChannelConnected, and only a non-empty buffer.
    int Send(const char* data, int length) override;
    // One recv of up to kReceiveChunk bytes: OnData, or the close/failure reports.
    int OnReadable() override;
    int Check() override { return 1; }
    // Accepts one peer in place of the listening socket.
    void OnAcceptable() override;
    // One send call; a failure fails the channel.
    void SendRaw(const char* data, int length) override;

    static constexpr int kReceiveChunk = 8960;

protected:
    // Held around every Winsock call on the socket and every change of it.
    CCriticalSection socketLock;
};

}  // namespace Transport

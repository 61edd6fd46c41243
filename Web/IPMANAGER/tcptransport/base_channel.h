// The abstract channel the manager thread drives: addresses, a socket handle,
// a state and an active flag, and the virtual operations through which the
// manager reports readiness.
#pragma once

#include <atomic>
#include <cstdint>

#include "Web/IPMANAGER/tcptransport/ip_address.h"
#include "app/kernel/critical_section.h"
#include "platform/winsock/winsock.h"

namespace Transport {

class TChannelManager;

enum ChannelState {
    ChannelIdle = 0,
    ChannelListening = 1,
    ChannelConnecting = 2,
    ChannelConnected = 3,
    ChannelFailed = 4,
};

class TBaseChannel {
public:
    // Registers the channel with the manager, creating the manager first if
    // this is the first channel.
    TBaseChannel();
    TBaseChannel(const TBaseChannel&) = delete;
    TBaseChannel& operator=(const TBaseChannel&) = delete;

    // The virtual operations, in their slot order.
    virtual ~TBaseChannel();
    virtual int Connect(const TIPAddress& address) = 0;
    virtual int Attach(const TIPAddress& address, SOCKET s) = 0;
    virtual int Listen(TIPAddress& address) = 0;
    virtual int Send(const char* data, int length) = 0;
    // Clears the addresses, drops the socket and goes ChannelIdle. The dropped
    // handle is closed here, so no connection outlives the channel's hold on it.
    virtual void Reset(int code);
    virtual void GetRemoteAddress(TIPAddress& out);
    virtual void GetAuxAddress(TIPAddress& out);
    // `local` while listening, else a cleared address.
    virtual void GetLocalAddress(TIPAddress& out);
    virtual int GetState();
    virtual SOCKET GetSocket();
    virtual int OnReadable() = 0;
    virtual int Check() = 0;
    virtual void OnAcceptable() = 0;
    virtual void Disconnect();
    virtual void OnTerminate(int code);
    virtual void SetState(int s);
    virtual void OnData(const char* data, int length) = 0;
    virtual void OnFailed();
    virtual void OnConnected();
    virtual void OnClosed();
    virtual void SendRaw(const char* data, int length) = 0;

    bool IsActive() const { return active.load(std::memory_order_acquire) != 0; }
    // Non-virtual reads of the socket and state for the manager's scans. A
    // channel registers itself from the base constructor, so the manager may
    // look at it while a subclass constructor is still running: a virtual
    // call then would race with the object's construction.
    SOCKET HeldSocket() const { return socket.load(std::memory_order_acquire); }
    int CurrentState() const { return state.load(std::memory_order_acquire); }
    void SetActive() { active.store(1, std::memory_order_release); }
    void ClearActive() { active.store(0, std::memory_order_release); }

    // The common failure report: ChannelFailed, then OnFailed unless the
    // state was changed meanwhile.
    void Fail();

    // The manager's hold on the channel while it acts on a readiness report:
    // the socket lock (if the channel has one) is taken, and the report is
    // acted on only if the channel still holds the socket it was made for.
    // Connect holds the same lock from its Reset to its end, so a report for
    // an abandoned socket can never act on the new one.
    void LockSocket();
    void UnlockSocket();

    TIPAddress remote;
    TIPAddress local;
    TIPAddress aux;  // no operation sets it

protected:
    // A subclass with a socket lock hands it here (and null before that lock dies).
    void SetSocketGuard(CCriticalSection* guard) { socketGuard_ = guard; }
    // Takes the channel off the manager's list and waits until the manager is
    // no longer acting on it. The most-derived destructor calls it first,
    // before any of its own fields go; calling it again does nothing.
    void Unregister();

    std::atomic<SOCKET> socket{0};
    std::atomic<int> state{ChannelIdle};
    std::atomic<std::uint8_t> active{0};
    CCriticalSection stateLock;

private:
    CCriticalSection* socketGuard_ = nullptr;
};

// The one manager; created by the first channel, never destroyed.
extern std::atomic<TChannelManager*> theChannelManager;

}  // namespace Transport

using Transport::theChannelManager;

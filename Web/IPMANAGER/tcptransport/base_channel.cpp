/*
 * Holds the behaviour channels share: joining and leaving the manager's list, resetting, reading
 * addresses and state, and reporting failure. The first channel built also creates the manager,
 * whose pointer is published through theChannelManager. Reset, Disconnect and Fail each call
 * OnTerminate before they change the state, so an override still sees the old one. The report
 * hooks are empty by default, leaving a subclass to override those it needs.
 */
#include "Web/IPMANAGER/tcptransport/base_channel.h"

#include <mutex>
#include <new>

#include "Web/IPMANAGER/tcptransport/channel_manager.h"

namespace Transport {

std::atomic<TChannelManager*> theChannelManager{nullptr};

namespace {

// Creates the manager once, even if two first channels are built at once.
TChannelManager* Manager() {
    static std::mutex creation;  // trivially destructible on this platform; only used at start-up
    TChannelManager* manager = theChannelManager.load(std::memory_order_acquire);
    if (manager != nullptr) return manager;
    std::lock_guard lock(creation);
    manager = theChannelManager.load(std::memory_order_acquire);
    if (manager == nullptr) {
        manager = new (std::nothrow) TChannelManager();  // never deleted
        // The release store pairs with the acquire loads: a thread that sees the pointer also sees
        // the finished manager behind it.
        theChannelManager.store(manager, std::memory_order_release);
    }
    return manager;
}

}  // namespace

TBaseChannel::TBaseChannel() {
    TChannelManager* manager = Manager();
    if (manager != nullptr) manager->Add(this);
}

TBaseChannel::~TBaseChannel() { Unregister(); }

void TBaseChannel::Unregister() {
    TChannelManager* manager = theChannelManager.load(std::memory_order_acquire);
    if (manager != nullptr) manager->Remove(this);
}

void TBaseChannel::Reset(int code) {
    // The guard must be re-entrant, because Connect already holds it when it calls Reset.
    LockSocket();
    OnTerminate(code);
    remote.Clear();
    local.Clear();
    aux.Clear();
    // The handle is taken out before it is closed, so a lookup by socket no longer finds this
    // channel once Windows is free to reuse the number.
    const SOCKET dropped = socket.exchange(0);
    SetState(ChannelIdle);
    if (dropped != 0 && dropped != INVALID_SOCKET) closesocket(dropped);
    UnlockSocket();
}

void TBaseChannel::GetRemoteAddress(TIPAddress& out) { out = remote; }

void TBaseChannel::GetAuxAddress(TIPAddress& out) { out = aux; }

void TBaseChannel::GetLocalAddress(TIPAddress& out) {
    if (GetState() == ChannelListening) {
        out = local;
    } else {
        out.Clear();
    }
}

int TBaseChannel::GetState() { return state.load(std::memory_order_acquire); }

SOCKET TBaseChannel::GetSocket() { return socket.load(std::memory_order_acquire); }

void TBaseChannel::Disconnect() {
    // Neither the handle nor the addresses are touched here; that is left to a Reset, which an
    // OnClosed override may call.
    OnTerminate(1);
    SetState(ChannelIdle);
    OnClosed();
}

void TBaseChannel::OnTerminate(int) {}

void TBaseChannel::SetState(int s) {
    stateLock.Lock();
    state.store(s, std::memory_order_release);
    stateLock.Unlock();
}

void TBaseChannel::OnFailed() {}
void TBaseChannel::OnConnected() {}
void TBaseChannel::OnClosed() {}

void TBaseChannel::Fail() {
    OnTerminate(1);
    SetState(ChannelFailed);
    if (GetState() == ChannelFailed) OnFailed();
}

void TBaseChannel::LockSocket() {
    if (socketGuard_ != nullptr) socketGuard_->Lock();
}

void TBaseChannel::UnlockSocket() {
    if (socketGuard_ != nullptr) socketGuard_->Unlock();
}

}  // namespace Transport

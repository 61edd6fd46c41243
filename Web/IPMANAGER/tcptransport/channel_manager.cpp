/*
 * One thread polls the listed channels with select() and turns each ready handle into a call on
 * its channel. A pass of Run builds the sets, waits, and dispatches read, write and exception
 * reports in that order. A report carries just a handle, so the channel is looked up again before
 * it is acted on. listLock covers short uses of the list, while dispatchLock covers the whole
 * action on a channel.
 */
#include "Web/IPMANAGER/tcptransport/channel_manager.h"

#include <algorithm>

namespace Transport {
namespace {

// Adds s unless it is there already or the set is full (the surplus channels
// then wait for a later pass).
void AddToSet(SOCKET s, Winsock::fd_set& set) { FD_SET(s, &set); }

}  // namespace

// The thread is resumed in the constructor body, when the list, the locks and pollInterval are
// already initialised, so Run can use them from its first pass.
TChannelManager::TChannelManager() : KernelLib::CActiveObject("TCPManager") { ResumeThread(Thread()); }

TChannelManager::~TChannelManager() {
    listLock.Lock();
    channels.clear();
    listLock.Unlock();
}

void TChannelManager::Add(TBaseChannel* channel) {
    if (Find(channel) != nullptr) return;
    listLock.Lock();
    channels.push_back(channel);
    listLock.Unlock();
}

int TChannelManager::Remove(TBaseChannel* channel) {
    listLock.Lock();
    const auto it = std::find(channels.begin(), channels.end(), channel);
    const bool found = it != channels.end();
    if (found) channels.erase(it);
    // listLock has to be released before dispatchLock is taken: Dispatch takes them in the
    // opposite order, and holding both here could deadlock.
    listLock.Unlock();
    // The thread may have looked the channel up just before; wait until it is
    // done with it. It cannot find it again.
    dispatchLock.Lock();
    dispatchLock.Unlock();
    return found ? 1 : 0;
}

TBaseChannel* TChannelManager::Find(TBaseChannel* channel) {
    listLock.Lock();
    // Pointers are compared but not followed, so asking about a channel that is already gone does
    // no harm.
    const bool found = std::find(channels.begin(), channels.end(), channel) != channels.end();
    listLock.Unlock();
    return found ? channel : nullptr;
}

TBaseChannel* TChannelManager::FindBySocket(SOCKET s) {
    TBaseChannel* result = nullptr;
    listLock.Lock();
    for (TBaseChannel* c : channels) {
        if (c->HeldSocket() == s) {
            result = c;
            break;
        }
    }
    listLock.Unlock();
    return result;
}

bool TChannelManager::BuildSets(Winsock::fd_set& read, Winsock::fd_set& write, Winsock::fd_set& except) {
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&except);
    listLock.Lock();
    for (TBaseChannel* c : channels) {
        if (!c->IsActive()) continue;
        const SOCKET s = c->HeldSocket();
        if (s == 0 || s == INVALID_SOCKET) continue;
        const int st = c->CurrentState();
        // A listening socket turns readable when a peer is waiting, a connected one when bytes or
        // a close have arrived.
        if (st == ChannelListening || st == ChannelConnected) AddToSet(s, read);
        if (st == ChannelConnecting) AddToSet(s, write);
        // Each polled handle goes into this set whatever its state, so its count tells whether
        // there is anything to wait for, and Run can use a copy as the full list of handles.
        AddToSet(s, except);
    }
    listLock.Unlock();
    return except.fd_count != 0;
}

void TChannelManager::Dispatch(SOCKET s, Readiness readiness) {
    // Lock order is dispatchLock, then the channel's socket lock. A thread that called Remove
    // while holding that socket lock could deadlock with this one.
    dispatchLock.Lock();
    TBaseChannel* c = FindBySocket(s);
    if (c != nullptr) {
        c->LockSocket();
        // Connect may have replaced the socket since select() ran: a report
        // for the old one must not act on the new.
        if (c->GetSocket() == s && c->IsActive()) {
            switch (readiness) {
                case Readiness::Read:
                    // The state is read afresh, since it may have changed after the sets were
                    // built; in other states a read report is dropped.
                    if (c->GetState() == ChannelListening) {
                        c->OnAcceptable();
                    } else if (c->GetState() == ChannelConnected) {
                        c->OnReadable();
                    }
                    break;
                case Readiness::Write:
                    // Write readiness is asked for only while connecting, so this report means the
                    // connection is made.
                    c->SetState(ChannelConnected);
                    c->OnConnected();
                    break;
                case Readiness::Exception:
                    c->OnTerminate(1);
                    c->SetState(ChannelFailed);
                    if (c->GetState() == ChannelFailed) c->OnFailed();
                    break;
            }
        }
        c->UnlockSocket();
    }
    dispatchLock.Unlock();
}

void TChannelManager::ResetIfStillHeld(SOCKET s) {
    dispatchLock.Lock();
    TBaseChannel* c = FindBySocket(s);
    if (c == nullptr) {
        closesocket(s);  // owned by no channel
    } else {
        c->LockSocket();
        if (c->GetSocket() == s) c->Reset(1);
        c->UnlockSocket();
    }
    dispatchLock.Unlock();
}

void TChannelManager::DropDeadSockets(const Winsock::fd_set& except) {
    for (std::uint32_t i = 0; i < except.fd_count; ++i) {
        const SOCKET s = except.fd_array[i];
        int type = 0;
        int length = sizeof type;
        // A failed select() does not say which handle was bad. Asking for the socket type is a
        // harmless question that fails on a handle that is no longer a socket.
        if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == SOCKET_ERROR) {
            ResetIfStillHeld(s);
        }
    }
}

void TChannelManager::Run() {
    while (running.load() != 0) {
        const int interval = pollInterval.load(std::memory_order_relaxed);
        Winsock::fd_set read, write, except;
        if (!BuildSets(read, write, except)) {
            // Winsock's select() returns an error at once when all sets are empty, so the pause
            // has to come from Sleep or the loop would spin.
            Sleep(static_cast<DWORD>(interval));
            continue;
        }
        // select() reduces the sets; the probe needs the handles it was given.
        const Winsock::fd_set polled = except;
        // Splits milliseconds into seconds and microseconds: 100 gives 0 and 100000, 2500 gives 2
        // and 500000.
        Winsock::timeval timeout{interval / 1000, (interval % 1000) * 1000};
        const int n = select(0, &read, &write, &except, &timeout);
        if (n == SOCKET_ERROR) {
            DropDeadSockets(polled);
            Sleep(static_cast<DWORD>(interval));
            continue;
        }
        if (n == 0) continue;
        // The sets now hold just the ready handles. One handle may be in two of them; if the first
        // report made the channel drop it, the second lookup no longer finds that channel.
        for (std::uint32_t i = 0; i < read.fd_count; ++i) Dispatch(read.fd_array[i], Readiness::Read);
        for (std::uint32_t i = 0; i < write.fd_count; ++i) Dispatch(write.fd_array[i], Readiness::Write);
        for (std::uint32_t i = 0; i < except.fd_count; ++i) Dispatch(except.fd_array[i], Readiness::Exception);
    }
}

}  // namespace Transport

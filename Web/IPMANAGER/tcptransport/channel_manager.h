// The "TCPManager" thread: select() over the channels' sockets, and the
// channel's operations called for each ready one.
#pragma once

#include <atomic>
#include <list>

#include "Web/IPMANAGER/tcptransport/base_channel.h"
#include "app/kernel/active_object.h"
#include "app/kernel/critical_section.h"

namespace Transport {

class TChannelManager : public KernelLib::CActiveObject {
public:
    // Starts the thread at once.
    TChannelManager();
    // Nothing calls it: the manager lives as long as the process.
    ~TChannelManager() override;

    // Appends the channel unless it is already listed.
    void Add(TBaseChannel* channel);
    // 1 when the channel was listed and has been taken off, else 0. Once it
    // returns, the thread is not acting on the channel and never will again.
    int Remove(TBaseChannel* channel);
    TBaseChannel* Find(TBaseChannel* channel);
    // The first listed channel holding s, or null.
    TBaseChannel* FindBySocket(SOCKET s);

    void Run() override;

    // ms: the select() time-out and the idle sleep. Atomic so a test or bench
    // may shorten it while the thread runs.
    std::atomic<int> pollInterval{100};

private:
    enum class Readiness { Read, Write, Exception };

    // Builds the three sets; false when no channel holds a socket.
    bool BuildSets(Winsock::fd_set& read, Winsock::fd_set& write, Winsock::fd_set& except);
    // select() failed: probes every handle and drops the dead ones.
    void DropDeadSockets(const Winsock::fd_set& except);
    // Acts on one report for s, with the channel's socket lock held and only
    // while the channel still holds s.
    void Dispatch(SOCKET s, Readiness readiness);
    void ResetIfStillHeld(SOCKET s);

    std::list<TBaseChannel*> channels;
    CCriticalSection listLock;
    // Held while the thread acts on a channel, so Remove can wait for that to end.
    CCriticalSection dispatchLock;
};

}  // namespace Transport

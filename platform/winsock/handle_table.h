// The map from Winsock handles to POSIX descriptors.
//
// A handle is a number that is never 0 and never INVALID_SOCKET; new handles
// count upwards from the first one, so a handle is not reused until the
// counter wraps (and then skips those still open). Lookups hand out shared
// references: a descriptor is closed only when its handle has been removed
// and the last call using it has returned, so a handle closed on one thread
// can never make another thread's call run on a newer socket that happened to
// get the same descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Winsock {

// One open POSIX socket; closes its descriptor when the last reference goes.
class OpenSocket {
public:
    explicit OpenSocket(int fd) : fd_(fd) {}
    ~OpenSocket();
    OpenSocket(const OpenSocket&) = delete;
    OpenSocket& operator=(const OpenSocket&) = delete;

    int Fd() const { return fd_; }

private:
    int fd_;
};

class HandleTable {
public:
    using Handle = std::uint32_t;
    static constexpr Handle kFirstHandle = 0x100;

    explicit HandleTable(Handle first = kFirstHandle) : next_(first) {}

    // Takes ownership of fd. Returns the new handle, or 0 when every handle
    // number is taken (the descriptor is then closed).
    Handle Insert(int fd);
    // The socket behind a handle, or null when the handle is not open.
    std::shared_ptr<OpenSocket> Find(Handle h) const;
    // Forgets the handle and returns its socket (null when it was not open);
    // the descriptor closes when the returned reference and any in use elsewhere
    // are gone.
    std::shared_ptr<OpenSocket> Remove(Handle h);
    std::size_t Size() const;

    // The process's table. Never destroyed: threads that outlive static
    // destruction (the channel manager) may still use it while the process exits.
    static HandleTable& Instance();

private:
    static bool Usable(Handle h) { return h != 0 && h != ~Handle{0}; }

    mutable std::mutex mutex_;
    std::unordered_map<Handle, std::shared_ptr<OpenSocket>> sockets_;
    Handle next_;
};

}  // namespace Winsock

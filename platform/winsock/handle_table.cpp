/*
 * Gives descriptors handle numbers and shares their ownership between the table and the calls
 * using them. Each table operation runs under one mutex, but closing is left to whoever drops the
 * last reference.
 */
#include "platform/winsock/handle_table.h"

#include "platform/winsock/bsd_sockets.h"

namespace Winsock {

OpenSocket::~OpenSocket() { Bsd::Close(fd_); }

HandleTable::Handle HandleTable::Insert(int fd) {
    // Owned from here on, so fd is closed even when no number is free.
    auto socket = std::make_shared<OpenSocket>(fd);
    std::lock_guard lock(mutex_);
    // At most every usable number is tried once; in practice the first one fits.
    for (std::uint64_t tries = 0; tries <= 0xFFFFFFFFull; ++tries) {
        // The unsigned counter wraps: after 0xFFFFFFFE come 0xFFFFFFFF and 0, which Usable
        // refuses.
        const Handle h = next_++;
        if (!Usable(h) || sockets_.count(h) != 0) continue;
        sockets_.emplace(h, std::move(socket));
        return h;
    }
    return 0;
}

std::shared_ptr<OpenSocket> HandleTable::Find(Handle h) const {
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(h);
    return it == sockets_.end() ? nullptr : it->second;
}

std::shared_ptr<OpenSocket> HandleTable::Remove(Handle h) {
    std::lock_guard lock(mutex_);
    const auto it = sockets_.find(h);
    if (it == sockets_.end()) return nullptr;
    // Moved out so that the descriptor is never closed under the lock.
    auto socket = std::move(it->second);
    sockets_.erase(it);
    return socket;
}

std::size_t HandleTable::Size() const {
    std::lock_guard lock(mutex_);
    return sockets_.size();
}

HandleTable& HandleTable::Instance() {
    static HandleTable* const table = new HandleTable();
    return *table;
}

}  // namespace Winsock

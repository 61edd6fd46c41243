/*
 * Keeps one table that maps each object's address to a shared_ptr owning it, with a mutex around
 * every access. AddHandle stores an owner, FindHandle hands out a further one, and RemoveHandle or
 * ForgetAllHandles drops the table's own. An object found before its removal therefore lives on
 * until the finder lets go of it.
 */
#include "platform/object.h"

#include <mutex>
#include <unordered_map>

namespace mowra::platform {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<PlatformObject>> objects;
};

// Never destroyed: threads may still use handles while the process exits.
HandleTable& Table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

PlatformObject* AddHandle(std::shared_ptr<PlatformObject> object) {
    // Taken first, because the move below empties the pointer.
    PlatformObject* raw = object.get();
    std::lock_guard lock(Table().mutex);
    Table().objects[raw] = std::move(object);
    return raw;
}

std::shared_ptr<PlatformObject> FindHandle(const void* handle) {
    if (handle == nullptr) return nullptr;
    std::lock_guard lock(Table().mutex);
    auto it = Table().objects.find(handle);
    return it == Table().objects.end() ? nullptr : it->second;
}

bool RemoveHandle(const void* handle) {
    // Locals die in reverse order, so this must stay declared above the guard: an object's
    // destructor that used the table under this non-recursive mutex would deadlock.
    std::shared_ptr<PlatformObject> doomed;  // destroyed outside the lock
    std::lock_guard lock(Table().mutex);
    auto it = Table().objects.find(handle);
    if (it == Table().objects.end()) return false;
    doomed = std::move(it->second);
    Table().objects.erase(it);
    return true;
}

void ForgetAllHandles() {
    std::unordered_map<const void*, std::shared_ptr<PlatformObject>> doomed;
    {
        std::lock_guard lock(Table().mutex);
        doomed.swap(Table().objects);
    }
}

}  // namespace mowra::platform

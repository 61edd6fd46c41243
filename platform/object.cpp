/*
 * Keeps platform objects alive under their own addresses, which serve as handles. Lookups return
 * shared ownership, so an object removed meanwhile lives until its last user lets go. One mutex
 * guards the map.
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
HandleTable& table() {
    static HandleTable* t = new HandleTable;
    return *t;
}

}  // namespace

PlatformObject* addHandle(std::shared_ptr<PlatformObject> object) {
    // Read first, since the move below empties the pointer.
    PlatformObject* raw = object.get();
    std::lock_guard lock(table().mutex);
    table().objects[raw] = std::move(object);
    return raw;
}

std::shared_ptr<PlatformObject> findHandle(const void* handle) {
    if (handle == nullptr) return nullptr;
    std::lock_guard lock(table().mutex);
    auto it = table().objects.find(handle);
    return it == table().objects.end() ? nullptr : it->second;
}

bool removeHandle(const void* handle) {
    // Declared before the lock, so it is released after it: a destructor that used this table
    // would otherwise deadlock.
    std::shared_ptr<PlatformObject> doomed;  // destroyed outside the lock
    std::lock_guard lock(table().mutex);
    auto it = table().objects.find(handle);
    if (it == table().objects.end()) return false;
    doomed = std::move(it->second);
    table().objects.erase(it);
    return true;
}

void forgetAllHandles() {
    // Swapping empties the table at once; the objects are released after the inner block unlocks.
    std::unordered_map<const void*, std::shared_ptr<PlatformObject>> doomed;
    {
        std::lock_guard lock(table().mutex);
        doomed.swap(table().objects);
    }
}

}  // namespace mowra::platform

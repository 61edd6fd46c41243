// Handles: every Win32 handle is a pointer to a PlatformObject kept alive by
// the handle table. Look-ups check the kind, so a stale or foreign handle is
// refused instead of being used.
#pragma once

#include "platform/win32.h"

#include <memory>

enum class ObjectKind { Module, Window, DeviceContext, Bitmap, Thread, Cursor };

struct PlatformObject {
    explicit PlatformObject(ObjectKind k) : kind(k) {}
    virtual ~PlatformObject() = default;
    PlatformObject(const PlatformObject&) = delete;
    PlatformObject& operator=(const PlatformObject&) = delete;

    const ObjectKind kind;
};

namespace mowra::platform {

// Adds an object to the table; its address is its handle.
PlatformObject* addHandle(std::shared_ptr<PlatformObject> object);

// The object behind a live handle, or null.
std::shared_ptr<PlatformObject> findHandle(const void* handle);

// Removes a handle; false when it was not live.
bool removeHandle(const void* handle);

// Forgets every handle (tests).
void forgetAllHandles();

template <class T>
std::shared_ptr<T> findAs(const void* handle) {
    auto object = findHandle(handle);
    if (!object || object->kind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(object);
}

}  // namespace mowra::platform

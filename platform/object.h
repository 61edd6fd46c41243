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
PlatformObject* AddHandle(std::shared_ptr<PlatformObject> object);

// The object behind a live handle, or null.
std::shared_ptr<PlatformObject> FindHandle(const void* handle);

// Removes a handle; false when it was not live.
bool RemoveHandle(const void* handle);

// Forgets every handle (tests).
void ForgetAllHandles();

template <class T>
std::shared_ptr<T> FindAs(const void* handle) {
    auto object = FindHandle(handle);
    if (!object || object->kind != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(object);
}

}  // namespace mowra::platform

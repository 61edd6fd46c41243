#include "app/kernel/active_object.h"

namespace KernelLib {

CActiveObject::CActiveObject(const char* /*name*/) {
    // A failing CreateThread leaves a null handle: the object then behaves as
    // if its thread never ran.
    thread_ = CreateThread(nullptr, 0, &CActiveObject::ThreadProc, this, CREATE_SUSPENDED, &threadId_);
}

CActiveObject::~CActiveObject() {
    if (thread_ != nullptr) {
        CloseHandle(thread_);
    }
}

DWORD CActiveObject::ThreadProc(LPVOID parameter) {
    auto* self = static_cast<CActiveObject*>(parameter);
    self->PreRun();
    self->Run();
    return 0;
}

}  // namespace KernelLib

// Base class of every worker thread: the thread is created suspended by the
// constructor and runs PreRun() then Run() once its owner resumes it.
#pragma once

#include <atomic>

#include "platform/win32.h"

namespace KernelLib {

class CActiveObject {
public:
    // The name is accepted for the caller's documentation only.
    explicit CActiveObject(const char* name);
    // Closes the thread handle; neither stops nor waits for the thread.
    virtual ~CActiveObject();

    CActiveObject(const CActiveObject&) = delete;
    CActiveObject& operator=(const CActiveObject&) = delete;

    virtual void PreRun() {}
    virtual void Run() = 0;
    // A second hook the base never calls; kept for subclasses that want one.
    virtual void PostRun() {}

    HANDLE Thread() const { return thread_; }
    DWORD ThreadId() const { return threadId_; }

    // 1 after construction; a looping Run keeps going while it is non-zero and
    // its owner stores 0 to ask the loop to end. Shared without a lock, so
    // atomic (relaxed order is enough: it carries no other data).
    std::atomic<int> running{1};

private:
    static DWORD ThreadProc(LPVOID parameter);

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
};

}  // namespace KernelLib

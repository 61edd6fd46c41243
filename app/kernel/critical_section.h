// Owner of one recursive operating-system lock, embedded by value in the
// object it protects. Callers pair Lock and Unlock around each guarded region.
#pragma once

#include "platform/win32.h"

class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSection(&section_); }
    ~CCriticalSection() { DeleteCriticalSection(&section_); }

    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&section_); }
    void Unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds a CCriticalSection for one scope, for regions with early returns.
class CLockHold {
public:
    explicit CLockHold(CCriticalSection& lock) : lock_(lock) { lock_.Lock(); }
    ~CLockHold() { lock_.Unlock(); }

    CLockHold(const CLockHold&) = delete;
    CLockHold& operator=(const CLockHold&) = delete;

private:
    CCriticalSection& lock_;
};

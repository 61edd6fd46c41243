// The device's system services: coredll look-ups (display orientation,
// UnregisterFunc1), hot keys, the shell's full-screen flags, metrics, cursors,
// message boxes and the executable's path.
#include "platform/codepage.h"
#include "platform/internal.h"
#include "platform/object.h"
#include "platform/video.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <unistd.h>

namespace mowra::platform {
namespace {

// All fields are read and written under the one mutex. `hotKeys` holds at most one entry per
// window and id pair, while `unregisteredKeys` keeps duplicates in call order.
struct SystemState {
    std::mutex mutex;
    DWORD orientation = DMDO_0;
    DWORD fullScreenFlags = 0;
    std::vector<device::HotKey> hotKeys;
    std::vector<UINT> unregisteredKeys;
};

// Made on first use and never deleted, so threads still running while the process exits can't find
// it destroyed.
SystemState& TheSystemState() {
    static SystemState* s = new SystemState;
    return *s;
}

// Fixed objects that live as long as the process (never in the handle table).
struct StaticObject : PlatformObject {
    explicit StaticObject(ObjectKind k) : PlatformObject(k) {}
};
// The address itself is the module handle: LoadLibraryW hands it out, and GetProcAddress and
// FreeLibrary compare against it, so it has to be the same object on every call.
PlatformObject* Coredll() {
    static auto* m = new StaticObject(ObjectKind::Module);
    return m;
}
PlatformObject* ArrowCursorObject() {
    static auto* c = new StaticObject(ObjectKind::Cursor);
    return c;
}

// Compares by equality, not by bit test: exactly one angle has to be given.
bool ValidOrientation(DWORD o) { return o == DMDO_0 || o == DMDO_90 || o == DMDO_180 || o == DMDO_270; }

// Has internal linkage, so programs reach it only through the pointer from GetProcAddress. With
// CDS_TEST it answers in `mode` and stores nothing; without it, it stores the angle that
// DisplayOrientation() then reports.
LONG ChangeDisplaySettingsEx(LPCWSTR, DEVMODEW* mode, HWND, DWORD flags, LPVOID) {
    if (mode == nullptr) return DISP_CHANGE_FAILED;
    std::lock_guard lock(TheSystemState().mutex);
    if (flags & CDS_TEST) {
        // Both answers go into dmDisplayOrientation, so when both field bits are set the query for
        // possible angles wins over the current angle.
        if (mode->dmFields & DM_DISPLAYQUERYORIENTATION) {
            mode->dmDisplayOrientation = DMDO_90 | DMDO_180 | DMDO_270;  // the angles it can turn to
            return DISP_CHANGE_SUCCESSFUL;
        }
        if (mode->dmFields & DM_DISPLAYORIENTATION) mode->dmDisplayOrientation = TheSystemState().orientation;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmFields & DM_DISPLAYORIENTATION) {
        // Refused before the store, so a bad angle leaves the previous orientation in force. A
        // mode without the orientation bit changes nothing and still succeeds.
        if (!ValidOrientation(mode->dmDisplayOrientation)) return DISP_CHANGE_FAILED;
        TheSystemState().orientation = mode->dmDisplayOrientation;
    }
    return DISP_CHANGE_SUCCESSFUL;
}

// Only records the key for UnregisteredKeys(); entries in `hotKeys` stay as they are.
BOOL UnregisterFunc1(UINT, UINT virtualKey) {
    std::lock_guard lock(TheSystemState().mutex);
    TheSystemState().unregisteredKeys.push_back(virtualKey);
    return TRUE;
}

// The sizes are compared first because std::equal takes its length from `a` alone and would run
// past the end of a shorter `other`.
bool SameNameIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const std::wstring other(b);
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

}  // namespace

// A different object from Coredll(): GetModuleFileNameW accepts this one, while GetProcAddress and
// FreeLibrary turn it down.
HINSTANCE ProgramInstance() {
    static auto* p = new StaticObject(ObjectKind::Module);
    return p;
}

void ResetSystemState() {
    std::lock_guard lock(TheSystemState().mutex);
    TheSystemState().orientation = DMDO_0;
    TheSystemState().fullScreenFlags = 0;
    TheSystemState().hotKeys.clear();
    TheSystemState().unregisteredKeys.clear();
}

}  // namespace mowra::platform

using namespace mowra::platform;

// ------------------------------------------------------------------ coredll
HMODULE LoadLibraryW(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    std::wstring base(name);
    // Only the part after the last slash of either kind counts: "\Windows\coredll.dll" becomes
    // "coredll.dll". A bare name is used whole.
    if (auto slash = base.find_last_of(L"\\/"); slash != std::wstring::npos) base = base.substr(slash + 1);
    if (SameNameIgnoringCase(base, L"coredll.dll") || SameNameIgnoringCase(base, L"coredll")) return Coredll();
    return nullptr;
}

// Entry names are case-sensitive. A setting that switches a feature off makes its entry null, just
// like an unknown name, so the program sees a device without it.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module != Coredll() || name == nullptr) return nullptr;
    const auto& s = mowra::device::DeviceSettings();
    const std::string entry(name);
    if (entry == "ChangeDisplaySettingsEx" && !s.noOrientation) {
        // The typed variable makes the compiler check the signature, which the cast to FARPROC
        // would otherwise hide.
        ChangeDisplaySettingsExProc proc = ChangeDisplaySettingsEx;
        return reinterpret_cast<FARPROC>(proc);
    }
    if (entry == "UnregisterFunc1" && !s.noHotkeys) {
        UnregisterFunc1Proc proc = UnregisterFunc1;
        return reinterpret_cast<FARPROC>(proc);
    }
    return nullptr;
}

// No load count is kept: the module object stays, and loading and freeing need not balance.
BOOL FreeLibrary(HMODULE module) { return module == Coredll() ? TRUE : FALSE; }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    // Only the program itself has a file here.
    if ((module != nullptr && module != ProgramInstance()) || buffer == nullptr || size == 0) return 0;
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer may
    // be a cut path and counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return 0;
    path.resize(static_cast<std::size_t>(n));
    const std::wstring wide = Utf8ToWide(path);
    // Too small a buffer gets the truncated path, still terminated, and its size.
    const std::size_t copied = std::min<std::size_t>(wide.size(), size - 1);
    std::copy_n(wide.begin(), copied, buffer);
    buffer[copied] = L'\0';
    // For a path of 10 characters, size 11 copies all 10 and returns 10; size 5 copies 4, puts the
    // terminator at index 4 and returns 5.
    return copied < wide.size() ? size : static_cast<DWORD>(copied);
}

// ------------------------------------------------------------ hot keys, shell
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey) {
    std::lock_guard lock(TheSystemState().mutex);
    auto& keys = TheSystemState().hotKeys;
    // Registering the same window and id again replaces the earlier entry, and the new one goes to
    // the end of the list.
    keys.erase(
        std::remove_if(keys.begin(), keys.end(), [&](const auto& k) { return k.window == window && k.id == id; }),
        keys.end());
    keys.push_back({window, id, modifiers, virtualKey});
    return TRUE;
}

BOOL SHFullScreen(HWND window, DWORD state) {
    if (window == nullptr) return FALSE;
    std::lock_guard lock(TheSystemState().mutex);
    // The new flags replace the old ones whole; they are not merged.
    TheSystemState().fullScreenFlags = state;
    return TRUE;
}

int GetSystemMetrics(int index) {
    const auto& s = mowra::device::DeviceSettings();
    if (index == SM_CXSCREEN) return s.screenWidth;
    if (index == SM_CYSCREEN) return s.screenHeight;
    return 0;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // The name is compared as a pointer, not as text, so only the IDC_ARROW constant itself
    // matches.
    return (instance == nullptr && name == IDC_ARROW) ? ArrowCursorObject() : nullptr;
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    const std::string title = caption != nullptr ? WideToUtf8(caption) : "Error";
    const std::string body = text != nullptr ? WideToUtf8(text) : "";
    // Written in both backends, so logs of a windowed run show it too.
    const std::string line = "MessageBox [" + title + "]: " + body + "\n";
    // The line is put together first and written in one call, so output from other threads doesn't
    // land in the middle of it.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // A screen shows the box with or without the window (SDL can show one
    // before the window exists or after it is gone); headless, the line is all.
    ActiveVideo().ShowMessageBox(title, body);
    return IDOK;
}

// ------------------------------------------------------- recorded device state
DWORD mowra::device::DisplayOrientation() {
    std::lock_guard lock(TheSystemState().mutex);
    return TheSystemState().orientation;
}

void mowra::device::SetDisplayOrientation(DWORD orientation) {
    std::lock_guard lock(TheSystemState().mutex);
    TheSystemState().orientation = orientation;
}

DWORD mowra::device::FullScreenFlags() {
    std::lock_guard lock(TheSystemState().mutex);
    return TheSystemState().fullScreenFlags;
}

// Returns a copy taken under the lock, so the caller can go through it while other threads
// register keys.
std::vector<mowra::device::HotKey> mowra::device::HotKeys() {
    std::lock_guard lock(TheSystemState().mutex);
    return TheSystemState().hotKeys;
}

std::vector<UINT> mowra::device::UnregisteredKeys() {
    std::lock_guard lock(TheSystemState().mutex);
    return TheSystemState().unregisteredKeys;
}

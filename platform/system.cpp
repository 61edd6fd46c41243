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

struct SystemState {
    std::mutex mutex;
    DWORD orientation = DMDO_0;
    DWORD fullScreenFlags = 0;
    std::vector<device::HotKey> hotKeys;
    std::vector<UINT> unregisteredKeys;
};

SystemState& systemState() {
    static SystemState* s = new SystemState;
    return *s;
}

// Fixed objects that live as long as the process (never in the handle table).
struct StaticObject : PlatformObject {
    explicit StaticObject(ObjectKind k) : PlatformObject(k) {}
};
PlatformObject* coredll() {
    static auto* m = new StaticObject(ObjectKind::Module);
    return m;
}
PlatformObject* arrowCursorObject() {
    static auto* c = new StaticObject(ObjectKind::Cursor);
    return c;
}

bool validOrientation(DWORD o) { return o == DMDO_0 || o == DMDO_90 || o == DMDO_180 || o == DMDO_270; }

LONG changeDisplaySettingsEx(LPCWSTR, DEVMODEW* mode, HWND, DWORD flags, LPVOID) {
    if (mode == nullptr) return DISP_CHANGE_FAILED;
    std::lock_guard lock(systemState().mutex);
    if (flags & CDS_TEST) {
        if (mode->dmFields & DM_DISPLAYQUERYORIENTATION) {
            mode->dmDisplayOrientation = DMDO_90 | DMDO_180 | DMDO_270;  // the angles it can turn to
            return DISP_CHANGE_SUCCESSFUL;
        }
        if (mode->dmFields & DM_DISPLAYORIENTATION) mode->dmDisplayOrientation = systemState().orientation;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmFields & DM_DISPLAYORIENTATION) {
        if (!validOrientation(mode->dmDisplayOrientation)) return DISP_CHANGE_FAILED;
        systemState().orientation = mode->dmDisplayOrientation;
    }
    return DISP_CHANGE_SUCCESSFUL;
}

BOOL unregisterFunc1(UINT, UINT virtualKey) {
    std::lock_guard lock(systemState().mutex);
    systemState().unregisteredKeys.push_back(virtualKey);
    return TRUE;
}

bool sameNameIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const std::wstring other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

HINSTANCE programInstance() {
    static auto* p = new StaticObject(ObjectKind::Module);
    return p;
}

void resetSystemState() {
    std::lock_guard lock(systemState().mutex);
    systemState().orientation = DMDO_0;
    systemState().fullScreenFlags = 0;
    systemState().hotKeys.clear();
    systemState().unregisteredKeys.clear();
}

}  // namespace mowra::platform

using namespace mowra::platform;

// ------------------------------------------------------------------ coredll
HMODULE LoadLibraryW(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    std::wstring base(name);
    if (auto slash = base.find_last_of(L"\\/"); slash != std::wstring::npos) base = base.substr(slash + 1);
    if (sameNameIgnoringCase(base, L"coredll.dll") || sameNameIgnoringCase(base, L"coredll")) return coredll();
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module != coredll() || name == nullptr) return nullptr;
    const auto& s = mowra::device::settings();
    const std::string entry(name);
    if (entry == "ChangeDisplaySettingsEx" && !s.noOrientation) {
        ChangeDisplaySettingsExProc proc = changeDisplaySettingsEx;
        return reinterpret_cast<FARPROC>(proc);
    }
    if (entry == "UnregisterFunc1" && !s.noHotkeys) {
        UnregisterFunc1Proc proc = unregisterFunc1;
        return reinterpret_cast<FARPROC>(proc);
    }
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) { return module == coredll() ? TRUE : FALSE; }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    // Only the program itself has a file here.
    if ((module != nullptr && module != programInstance()) || buffer == nullptr || size == 0) return 0;
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return 0;
    path.resize(static_cast<std::size_t>(n));
    const std::wstring wide = utf8ToWide(path);
    // Too small a buffer gets the truncated path, still terminated, and its size.
    const std::size_t copied = std::min<std::size_t>(wide.size(), size - 1);
    std::copy_n(wide.begin(), copied, buffer);
    buffer[copied] = L'\0';
    return copied < wide.size() ? size : static_cast<DWORD>(copied);
}

// ------------------------------------------------------------ hot keys, shell
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey) {
    std::lock_guard lock(systemState().mutex);
    auto& keys = systemState().hotKeys;
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const auto& k) { return k.window == window && k.id == id; }),
               keys.end());
    keys.push_back({window, id, modifiers, virtualKey});
    return TRUE;
}

BOOL SHFullScreen(HWND window, DWORD state) {
    if (window == nullptr) return FALSE;
    std::lock_guard lock(systemState().mutex);
    systemState().fullScreenFlags = state;
    return TRUE;
}

int GetSystemMetrics(int index) {
    const auto& s = mowra::device::settings();
    if (index == SM_CXSCREEN) return s.screenWidth;
    if (index == SM_CYSCREEN) return s.screenHeight;
    return 0;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return (instance == nullptr && name == IDC_ARROW) ? arrowCursorObject() : nullptr;
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    const std::string title = caption != nullptr ? wideToUtf8(caption) : "Error";
    const std::string body = text != nullptr ? wideToUtf8(text) : "";
    // Written in both backends, so logs of a windowed run show it too.
    const std::string line = "MessageBox [" + title + "]: " + body + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // A screen shows the box with or without the window (SDL can show one
    // before the window exists or after it is gone); headless, the line is all.
    videoBackend().showMessageBox(title, body);
    return IDOK;
}

// ------------------------------------------------------- recorded device state
DWORD mowra::device::displayOrientation() {
    std::lock_guard lock(systemState().mutex);
    return systemState().orientation;
}

void mowra::device::setDisplayOrientation(DWORD orientation) {
    std::lock_guard lock(systemState().mutex);
    systemState().orientation = orientation;
}

DWORD mowra::device::fullScreenFlags() {
    std::lock_guard lock(systemState().mutex);
    return systemState().fullScreenFlags;
}

std::vector<mowra::device::HotKey> mowra::device::hotKeys() {
    std::lock_guard lock(systemState().mutex);
    return systemState().hotKeys;
}

std::vector<UINT> mowra::device::unregisteredKeys() {
    std::lock_guard lock(systemState().mutex);
    return systemState().unregisteredKeys;
}

// A tiny game for the program tests: started through the platform's main(),
// it does what its command line says.
//   return N      WinMain returns N
//   red-exit      presents a red screen, then another thread calls exit(0)
//   loop          presents green, paints a blue square where the pen goes
//                 down, and ends with exit(0) on WM_CLOSE, as the game does
#include "platform/program.h"
#include "platform/win32.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const mowra::device::ProgramInfo mowra::device::kProgram = {"platform_probe", "v1", "Usage: platform_probe COMMAND",
                                                            true};

namespace {

HWND mainWindow = nullptr;

void Fill(int x, int y, int w, int h, DWORD colour888) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) std::exit(90);
    auto* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < w * h; ++i) pixels[i] = colour888;
    HDC windowDc = GetDC(mainWindow);
    HDC memory = CreateCompatibleDC(windowDc);
    SelectObject(memory, dib);
    BitBlt(windowDc, x, y, w, h, memory, 0, 0, SRCCOPY);
    DeleteDC(memory);
    ReleaseDC(mainWindow, windowDc);
    DeleteObject(dib);
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) Fill(LOWORD(lParam) - 2, HIWORD(lParam) - 2, 5, 5, 0x0000FF);
    if (message == WM_CLOSE) std::exit(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

void CreateWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = L"Probe";
    RegisterClassW(&wc);
    mainWindow = CreateWindowExW(0, L"Probe", L"Probe", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
    if (mainWindow == nullptr) std::exit(91);
}

DWORD ExitLater(LPVOID) {
    Sleep(20);
    std::exit(0);
}

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    const std::wstring line(commandLine);
    if (line.rfind(L"return ", 0) == 0) return std::stoi(line.substr(7));
    CreateWindow();
    if (line == L"red-exit") {
        Fill(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0xFF0000);
        HANDLE t = CreateThread(nullptr, 0, ExitLater, nullptr, 0, nullptr);
        CloseHandle(t);
    } else {
        Fill(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0x00FF00);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    return 3;
}

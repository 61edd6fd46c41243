// Process entry: sockets, orientation, window and display, the "Loading..."
// frame, the game thread, then the message loop until the process ends.
#include "app/app.h"
#include "game/game_thread.h"
#include "gfx/display.h"
#include "platform/win32.h"
#include "platform/winsock/winsock.h"

int WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR /*commandLine*/, int showCommand) {
    WSADATA sockets{};
    if (WSAStartup(MAKEWORD(1, 1), &sockets) != 0) {
        return kStartNoSockets;
    }
    App.instance = instance;
    App.showCommand = showCommand;
    InitDisplayOrientation();

    // Without a display or a usable pixel format nothing can be drawn: the
    // message is shown, and the program ends with the start-up code.
    const int started = CreateMainWindow(kWindowTitle);
    if (started != kStartOk) {
        return started;
    }
    DrawLoadingFrame();
    ClearScreen(255, 255, 255);
    StartClock();

    CGameThread game;
    ResumeThread(game.Thread());
    RunMessageLoop();
    ShutdownApp();
}

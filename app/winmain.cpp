// Process entry: sockets, orientation, window and display, the "Loading..."
// frame, the game thread, then the message loop until the process ends.
#include "app/app.h"
#include "game/game_thread.h"
#include "gfx/display.h"
#include "platform/program.h"
#include "platform/win32.h"
#include "platform/winsock/winsock.h"

const mowra::device::ProgramInfo mowra::device::kProgram = {
    "mowra", kVersion,
    "usage: mowra [--help | --version]\n"
    "\n"
    "Mowra v" MOWRA_VERSION
    ", a two-player sowing game of the mancala family, on an emulated\n"
    "240 x 320 touch-screen hand-held. It takes no arguments; the device is set\n"
    "up with the environment variables below.\n"
    "\n"
    "In a window the mouse is the stylus, the arrow keys the direction pad,\n"
    "Return its centre press, F1..F4 the buttons C, Start, A and B.\n"
    "\n"
    "Exit status: 0 when the window was closed or the player quit; 3 when a\n"
    "resource pack is missing; 155 without sockets, 255 without a display and\n"
    "254 with an unsupported pixel format.\n",
    false};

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

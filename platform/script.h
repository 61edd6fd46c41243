// Input scripts: one command a line, times in device milliseconds,
// coordinates in screen pixels (x right, y down from the top-left corner).
//
//     wait 500          let 500 ms of device time pass
//     tap 120 200       pen down, 120 ms, pen up, at one place
//     down 20 300       pen down
//     move 20 250       pen moves while down
//     up 20 250         pen up
//     key action 100    hold a key (up down left right a b c start action)
//     shot menu.png     write the presented screen as a PNG
//     close             WM_CLOSE to the window
//
// A FIFO is read while the script runs, a line at a time, so a driver can
// write each command in answer to the shots before it. A line that arrives
// after its time counts from its arrival. Meant for the real-time clock: in
// lockstep a frame waits for the driver's next line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mowra::platform {

struct ScriptCommand {
    enum class Kind { Wait, Tap, Down, Move, Up, Key, Shot, Close };
    Kind kind;
    int x = 0;  // tap, down, move, up
    int y = 0;
    int virtualKey = 0;     // key
    unsigned duration = 0;  // wait, key: device ms
    std::string path;       // shot
    int line = 0;           // where it was written
};

struct Script {
    std::vector<ScriptCommand> commands;
    std::string error;  // "FILE:LINE: what is wrong"; empty when the script is good
    // A FIFO to read while running, in place of `commands`, with the screen
    // its points must lie on.
    std::string streamPath;
    int screenWidth = 0;
    int screenHeight = 0;
};

// Parses script text; coordinates must lie on a screenWidth x screenHeight screen.
Script ParseScript(std::string_view text, const std::string& fileName, int screenWidth, int screenHeight);

// Reads and parses a script file; a missing file or a folder is an error. A
// FIFO is only named here: it is read by the run.
Script LoadScript(const std::string& path, int screenWidth, int screenHeight);

// How long a tap holds the pen down, in device ms.
constexpr unsigned kTapMs = 120;

// Runs the commands on the calling thread against the main window, their
// times counted from now on the device clock. An error when a shot cannot be
// written or a streamed line is bad (the run stops there).
Result<void> RunScript(const Script& script);

// Runs the script on a thread of its own once the main window exists, and
// hands `failed` (on that thread) what went wrong if it stops at a shot that
// cannot be written or a bad streamed line. What then is the program's call.
using ScriptFailed = std::function<void(const Error& error)>;
void StartScriptWhenWindowExists(Script script, ScriptFailed failed);

}  // namespace mowra::platform

// Runs the real game binary headless with a chosen environment, bounded in
// time, and collects its exit status and standard error (a ChildProcess of
// tests/support: it never outlives the test).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramResult {
    bool finished = false;  // false: killed after the time limit
    int exitStatus = -1;    // 0..255 when it exited normally
    int termSignal = 0;     // the signal that ended it, when one did
    std::string standardError;
    std::string standardOutput;
    bool signalled = false;  // RunOptions::signal was sent
};

// Optional parts of a run.
struct RunOptions {
    std::vector<std::string> arguments;  // after the program's name
    // When set, `signal` is sent once standard error holds `signalWhen`
    // (from then on the program has its handlers in place).
    int signal = 0;
    std::string signalWhen;
    std::function<bool()> signalWhenTrue;             // polled instead of signalWhen when set
    std::function<void(pid_t program)> beforeSignal;  // runs just before the signal is sent
};

// `environment` is the whole environment of the child ("NAME=value").
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs);
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs,
                         const RunOptions& options);

// The first line of a text, without its newline.
std::string FirstLine(const std::string& text);

// A picture read from a PNG file: RGB bytes, rows top to bottom.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    unsigned Pixel(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
    }
};

// False with a reason when the file is missing or not a PNG.
bool ReadPng(const std::string& path, RgbImage& out, std::string& error);

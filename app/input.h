// The input state the game polls: pen position and state, and the hardware
// keys as a bit set. Written on the main thread, read from any thread.
#pragma once

#include <cstdint>

#include "platform/win32.h"

constexpr std::uint16_t kKeyUp = 0x0001;
constexpr std::uint16_t kKeyDown = 0x0002;  // only when Up is not down
constexpr std::uint16_t kKeyLeft = 0x0004;
constexpr std::uint16_t kKeyRight = 0x0008;  // only when Left is not down
constexpr std::uint16_t kKeyA = 0x0010;
constexpr std::uint16_t kKeyB = 0x0020;
constexpr std::uint16_t kKeyC = 0x0040;
constexpr std::uint16_t kKeyStart = 0x0080;
constexpr std::uint16_t kKeyAction = 0x0100;

// The window procedure of the main window.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drains the main window's queued messages, samples the keys and converts the
// pen into engine coordinates. Main thread only (called by MessageTick).
void PumpInput();

// Pen x, 0..239.
int GetPenX();
// Pen y, 0..319, counted upward from the bottom edge.
int GetPenY();
// 1 while the pen is down, else 0.
int IsPenDown();
std::uint16_t GetKeyBits();

// Start-up: pen up at (240, 320) before conversion, no keys; and the nine key
// codes in the order of the key bits (Up .. Start from the display layer's
// default keys, then the action key).
void ResetInput();
void SetKeyCodes(const std::uint16_t (&codes)[9]);

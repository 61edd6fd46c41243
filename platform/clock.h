// The device clock and everything that waits on it.
//
// Real time: GetTickCount counts device ms since the device started, running
// `speed` times faster than real time; presenting a frame waits for the next
// refresh of a display that shows one frame every frameMs.
//
// Lockstep (MOWRA_CLOCK=frames): the clock advances frameMs per presented
// frame and stands still in between. A present then runs in three phases:
//   1. the input script acts on everything due by the new time and parks;
//   2. the clock moves on, waking whatever sleeps on it (the message loop);
//   3. the window thread takes and samples the input that was posted, so the
//      game reads it right after the present.
// While no thread can present a frame any more (every worker thread has ended
// or sleeps on the clock, and the window thread waits), the clock runs on
// real time instead, so a script still reaches its `close`.
#pragma once

#include "platform/device.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace mowra::platform {

void ResetClock(const device::Settings& settings, DWORD startTick);
// Device ms now (GetTickCount before it wraps).
std::uint64_t DeviceTick();
void SetDeviceTick(std::uint64_t tick);
// Sleeps `ms` device ms on the calling thread.
void SleepDevice(DWORD ms);
// Real time that passes for `ms` device ms at the device speed.
std::chrono::nanoseconds RealDuration(DWORD ms);
bool LockstepClock();
// Ends lockstep mode for the rest of the run: the clock goes on in real time
// from where it stands (an interrupted run must still close).
void LeaveLockstep();

// ----------------------------------------------------------- worker threads
// Threads made by CreateThread: while one of them runs, a frame may still
// come, so the lockstep clock waits for it.
void WorkerThreadStarted();  // by the creating thread, at creation
void MarkWorkerThread();     // by the worker itself, when it starts
void WorkerThreadEnded();

// ------------------------------------------------------------ window thread
// The thread that owns the main window and runs its message loop.
void SetWindowThread(std::thread::id thread);
bool OnWindowThread();
// Message-queue events on the window thread. A message counts as handled
// once the thread comes back to wait (GetMessageW, or Sleep after draining
// its queue): by then the window procedure and the input sampling that
// follows it have both run.
void WindowThreadTook(std::uint64_t sequence);
void WindowThreadFoundNothing();
void WindowThreadAtMessageLoop();
void WindowThreadWaitsForMessages(bool waiting);
// The sequence of the last message the window thread has handled.
std::uint64_t HandledSequence();
// Device input (pen, keys, close, focus) was posted with this sequence.
void DeviceInputPosted(std::uint64_t sequence);

// -------------------------------------------------------------- presenting
// Real time: waits until one frame period has passed since the last present.
void WaitForRefresh();
// Lockstep: moves the clock on by one frame period (phases 1 to 3 above;
// phase 3 only when the window thread is not the one presenting).
void AdvanceFrame();

// ------------------------------------------------------------ input script
// The script's time starts at the device time it is registered at; its
// events fall due on the device clock. A device reset ends the run: its
// waits then return false at once and its end is ignored.
struct ScriptRun {
    std::uint64_t origin;      // device ms when it started
    std::uint64_t generation;  // of the device it runs on
};
ScriptRun ScriptStarted();
bool ScriptWaitUntil(const ScriptRun& run, std::uint64_t tick);
void ScriptEnded(const ScriptRun& run);

}  // namespace mowra::platform

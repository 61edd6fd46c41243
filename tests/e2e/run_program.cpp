/*
 * Runs a child process under one time limit, optionally signals it on the way, and reads PNG
 * screenshots into plain RGB bytes. The signal step and the final wait draw on the same deadline,
 * so a slow start leaves less time for the exit. A child still running at the deadline is killed,
 * and its output is collected either way.
 */
#include "tests/e2e/run_program.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs) {
    return RunProgram(path, environment, timeoutMs, RunOptions{});
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& environment, int timeoutMs,
                         const RunOptions& options) {
    using namespace std::chrono;
    ProgramResult result;
    mowra_test::ChildProcess::Options child;
    child.args = options.arguments;
    child.environment = environment;
    mowra_test::ChildProcess program(path, child);
    // A program that did not start gives the defaults: finished is false and exitStatus is -1.
    if (!program.Started()) return result;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
    const auto left = [&] {
        // Clamped at 0 so that a passed deadline never yields a negative wait.
        return std::max(milliseconds(0), duration_cast<milliseconds>(deadline - steady_clock::now()));
    };
    if (options.signal != 0) {
        // The polled wait also ends when the program exits, so an early exit does not use up the
        // whole limit.
        const bool due = options.signalWhenTrue
                             ? mowra_test::WaitUntil([&] { return options.signalWhenTrue() || !program.Running(); },
                                                     left(), milliseconds(5))
                             : program.WaitForErrors(options.signalWhen, left());
        // Checked again because the wait may have ended through the program's own exit; signalled
        // then stays false.
        if (due && program.Running()) {
            if (options.beforeSignal) options.beforeSignal(program.Pid());
            program.Signal(options.signal);
            result.signalled = true;
        }
    }
    const mowra_test::ChildExit exit = program.Wait(left());
    result.finished = exit.ended;
    if (exit.ended) {
        result.exitStatus = exit.status;
        result.termSignal = exit.signal;
    } else {
        program.Stop(SIGKILL, milliseconds(0));
    }
    result.standardError = program.Errors();
    result.standardOutput = program.Output();
    return result;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool ReadPng(const std::string& path, RgbImage& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    // Set before PNG_IMAGE_SIZE, which computes the buffer size from the format: 3 bytes per pixel
    // here.
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 means tightly packed rows, top row first, as RgbImage::Pixel expects.
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

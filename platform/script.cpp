/*
 * Parses input scripts into commands and plays them as pen, key, screenshot and close events timed
 * on the device clock. ParseScript checks a whole text before anything runs, while LoadScript
 * merely names a FIFO, whose lines go through the same ParseLine as they arrive. Both kinds end in
 * Player, which carries the running due time. ScriptStarted and ScriptEnded bracket a run, either
 * on the caller's thread in RunScript or on a detached thread started by the window-created hook.
 */
#include "platform/script.h"

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace mowra::platform {
namespace {

// A day of device time: longer waits are surely typing mistakes.
constexpr unsigned kLongestWait = 24u * 60 * 60 * 1000;

struct KeyName {
    const char* name;
    int virtualKey;
};
// Names match whole and in lower case. The error text for an unknown key in ParseLine lists them
// by hand, so a new entry belongs there too.
constexpr KeyName kKeys[] = {{"up", VK_UP},       {"down", VK_DOWN},  {"left", VK_LEFT},
                             {"right", VK_RIGHT}, {"a", VK_APP3},     {"b", VK_APP4},
                             {"c", VK_APP1},      {"start", VK_APP2}, {"action", VK_ACTION}};

// The views point into the text passed in and are valid only as long as it is.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool ParseNumber(std::string_view text, long long& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end check refuses trailing characters such as "12x"; overflow shows up in ec.
    return ec == std::errc{} && end == text.data() + text.size();
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Parses one line; returns an error text, empty when the line is good.
std::string ParseLine(std::string_view line, int width, int height, std::vector<ScriptCommand>& out, int lineNumber) {
    // A '#' starts a comment anywhere in the line, so a shot path cannot contain one.
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trimmed(line);
    if (line.empty()) return {};
    const auto w = Words(line);
    const std::string verb(w[0]);
    ScriptCommand c{};
    c.line = lineNumber;

    // Counts the words after the verb. It has to succeed before w[1] or w[2] is touched, which is
    // why the branches below test its error first.
    auto argumentCount = [&](std::size_t n, const char* usage) -> std::string {
        if (w.size() != n + 1) return "'" + verb + "' takes " + usage;
        return {};
    };
    auto point = [&]() -> std::string {
        if (auto e = argumentCount(2, "X Y"); !e.empty()) return e;
        long long x, y;
        if (!ParseNumber(w[1], x) || !ParseNumber(w[2], y)) return "'" + verb + "' takes whole numbers X Y";
        // Valid points run from 0 to width - 1 and height - 1: on a 240-wide screen 239 passes and
        // 240 is refused. The check is done on long long, before narrowing to int could wrap a
        // huge number.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return "point " + std::to_string(x) + " " + std::to_string(y) + " is off the " + std::to_string(width) +
                   "x" + std::to_string(height) + " screen";
        c.x = static_cast<int>(x);
        c.y = static_cast<int>(y);
        return {};
    };
    auto duration = [&](std::string_view text) -> std::string {
        long long ms;
        // Zero is allowed and the upper limit is included; that range also makes the cast to
        // unsigned lossless.
        if (!ParseNumber(text, ms) || ms < 0 || ms > kLongestWait)
            return "'" + std::string(text) + "' is not a time from 0 to " + std::to_string(kLongestWait) + " ms";
        c.duration = static_cast<unsigned>(ms);
        return {};
    };

    std::string error;
    if (verb == "wait") {
        c.kind = ScriptCommand::Kind::Wait;
        error = argumentCount(1, "a time in ms");
        if (error.empty()) error = duration(w[1]);
    } else if (verb == "tap" || verb == "down" || verb == "move" || verb == "up") {
        c.kind = verb == "tap"    ? ScriptCommand::Kind::Tap
                 : verb == "down" ? ScriptCommand::Kind::Down
                 : verb == "move" ? ScriptCommand::Kind::Move
                                  : ScriptCommand::Kind::Up;
        error = point();
    } else if (verb == "key") {
        c.kind = ScriptCommand::Kind::Key;
        error = argumentCount(2, "a key name and a time in ms");
        if (error.empty()) {
            // Zero stands for "not found" here, so no key in the table may have that code.
            c.virtualKey = 0;
            for (const KeyName& k : kKeys)
                if (w[1] == k.name) c.virtualKey = k.virtualKey;
            if (c.virtualKey == 0)
                error = "unknown key '" + std::string(w[1]) + "' (up down left right a b c start action)";
        }
        if (error.empty()) error = duration(w[2]);
    } else if (verb == "shot") {
        c.kind = ScriptCommand::Kind::Shot;
        // Takes the rest of the line instead of one word, so a path may contain spaces. The 4 is
        // the length of "shot", and the line is already trimmed at its front.
        c.path = std::string(Trimmed(line.substr(4)));
        if (c.path.empty()) error = "'shot' takes a PNG path";
    } else if (verb == "close") {
        c.kind = ScriptCommand::Kind::Close;
        error = argumentCount(0, "nothing");
    } else {
        error = "unknown command '" + verb + "'";
    }
    // Appends at most one command, and none for a bad line; blank and comment lines returned
    // earlier with neither a command nor an error.
    if (error.empty()) out.push_back(std::move(c));
    return error;
}

}  // namespace

Script ParseScript(std::string_view text, const std::string& fileName, int screenWidth, int screenHeight) {
    Script script;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        // Without a newline, end is npos and substr takes all that is left, so a last line needs
        // no line break.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::string error = ParseLine(line, screenWidth, screenHeight, script.commands, lineNumber);
        if (!error.empty()) {
            // One bad line voids the whole script, so no caller can run its first half by mistake.
            script.commands.clear();
            script.error = fileName + ":" + std::to_string(lineNumber) + ": " + error;
            return script;
        }
    }
    return script;
}

Script LoadScript(const std::string& path, int screenWidth, int screenHeight) {
    auto unreadable = [&](const std::string& why) {
        Script failed;
        failed.error = path + ": cannot read the input script: " + why;
        return failed;
    };
    // A folder opens as a file here but reads as nothing: it is no script.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return unreadable(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return unreadable(std::strerror(EISDIR));
    // Opening a FIFO here would block until a writer came. The screen size goes along because the
    // points can be checked only as lines arrive.
    if (S_ISFIFO(info.st_mode)) {
        Script streamed;
        streamed.streamPath = path;
        streamed.screenWidth = screenWidth;
        streamed.screenHeight = screenHeight;
        return streamed;
    }
    std::ifstream in(path, std::ios::binary);
    // The stream library does not promise to set errno, so a zero falls back to a plausible
    // reason.
    if (!in) return unreadable(std::strerror(errno != 0 ? errno : EACCES));
    std::ostringstream text;
    // An empty file leaves the text empty, which parses as a valid script without commands.
    text << in.rdbuf();
    return ParseScript(text.str(), path, screenWidth, screenHeight);
}

namespace {

// Runs commands with times counted from `origin` (device ms): each event
// falls due at the sum of the waits before it, however late the thread gets
// to run.
class Player {
public:
    // Due times add up from the run's origin, not from when each wait began. With origin 1000,
    // "wait 500" and a tap put the pen down at 1500 and up at 1620, and "wait 100" then ends at
    // 1720 even if the thread woke late in between.
    explicit Player(const ScriptRun& run) : run_(run), at_(run.origin) {}

    // Over means the device was reset during a wait, which callers treat as a normal end; only
    // Failed comes with an error text.
    enum class Outcome { Next, Over, Failed };

    Outcome Perform(const ScriptCommand& c, std::string* error) {
        using Kind = ScriptCommand::Kind;
        switch (c.kind) {
            case Kind::Wait:
                if (!Pass(c.duration)) return Outcome::Over;
                break;
            case Kind::Tap:
                device::PenDown(c.x, c.y);
                // When the run is over, the matching pen up is not sent; the key case below does
                // the same with its key up.
                if (!Pass(kTapMs)) return Outcome::Over;
                device::PenUp(c.x, c.y);
                break;
            case Kind::Down: device::PenDown(c.x, c.y); break;
            case Kind::Move: device::PenMove(c.x, c.y); break;
            case Kind::Up: device::PenUp(c.x, c.y); break;
            case Kind::Key:
                device::KeyDown(c.virtualKey);
                if (!Pass(c.duration)) return Outcome::Over;
                device::KeyUp(c.virtualKey);
                break;
            case Kind::Shot:
                if (Result<void> shot = device::WritePng(c.path, device::PresentedFrame()); !shot) {
                    *error = std::move(shot).Failure().message;
                    return Outcome::Failed;
                }
                break;
            case Kind::Close: device::RequestClose(); break;
        }
        return Outcome::Next;
    }

    // A streamed line that arrives after its time counts from its arrival.
    void Arrived() { at_ = std::max(at_, DeviceTick()); }

private:
    // False once the device was reset under the script: the run is over.
    bool Pass(unsigned ms) {
        // Advances the due time even when it has already passed, so lateness does not build up
        // across waits.
        at_ += ms;
        return ScriptWaitUntil(run_, at_);
    }

    ScriptRun run_;
    std::uint64_t at_;
};

bool PlayCommands(const Script& script, Player& player, std::string* error) {
    // Returns true both at the end of the list and when the device was reset; false means that
    // error was filled in.
    for (const ScriptCommand& c : script.commands) {
        const Player::Outcome outcome = player.Perform(c, error);
        if (outcome != Player::Outcome::Next) return outcome == Player::Outcome::Over;
    }
    return true;
}

// Reads the FIFO a line at a time until its writer closes it.
bool PlayStream(const Script& script, Player& player, std::string* error) {
    std::ifstream in(script.streamPath);  // waits for a writer
    if (!in) {
        *error = script.streamPath + ": cannot read the input script: " + std::strerror(errno != 0 ? errno : EACCES);
        return false;
    }
    std::string line;
    std::vector<ScriptCommand> parsed;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        parsed.clear();
        const std::string bad = ParseLine(line, script.screenWidth, script.screenHeight, parsed, lineNumber);
        // Unlike in ParseScript, the commands before a bad line have already run by now.
        if (!bad.empty()) {
            *error = script.streamPath + ":" + std::to_string(lineNumber) + ": " + bad;
            return false;
        }
        // Skipped before Arrived, so blank and comment lines do not move the due time.
        if (parsed.empty()) continue;
        // If the last event was due at 1500 and this line comes at 2000, a "wait 100" ends at 2100
        // instead of 1600.
        player.Arrived();
        const Player::Outcome outcome = player.Perform(parsed.front(), error);
        if (outcome != Player::Outcome::Next) return outcome == Player::Outcome::Over;
    }
    return true;
}

bool Play(const Script& script, const ScriptRun& run, std::string* error) {
    Player player(run);
    return script.streamPath.empty() ? PlayCommands(script, player, error) : PlayStream(script, player, error);
}

}  // namespace

// Does not look at script.error: a script that failed to load has no commands and would succeed
// without doing anything, so check the error before calling.
Result<void> RunScript(const Script& script) {
    const ScriptRun run = ScriptStarted();
    std::string error;
    const bool played = Play(script, run, &error);
    // Reached on failure too, so each started run is also ended.
    ScriptEnded(run);
    if (!played) return Error{std::move(error)};
    return {};
}

namespace {

// The hook receives nothing but a window, so the script and its failure callback wait in these
// statics. They are allocated once and not destroyed at exit.
Script& PendingScript() {
    static Script* s = new Script;
    return *s;
}

ScriptFailed& PendingFailure() {
    static ScriptFailed* f = new ScriptFailed;
    return *f;
}

void StartPendingScript(HWND) {
    SetWindowCreatedHook(nullptr);  // once
    // Its time starts now, before any frame: a lockstep present waits for it.
    const ScriptRun run = ScriptStarted();
    // The thread gets its own copies of the script and callback, so a later change to the pending
    // ones cannot reach a running script. Being detached, it must not refer to this function's
    // locals.
    std::thread([run, script = PendingScript(), failed = PendingFailure()] {
        std::string error;
        const bool played = Play(script, run, &error);
        // The run is ended before the callback, which may do anything, including leaving the
        // program. An empty callback is allowed, and the error is then dropped.
        ScriptEnded(run);
        if (!played && failed) failed(Error{std::move(error)});
    }).detach();
}

}  // namespace

void StartScriptWhenWindowExists(Script script, ScriptFailed failed) {
    // Both are stored before the hook is set, since the hook reads them as soon as it fires. A
    // second call before that replaces the first script.
    PendingScript() = std::move(script);
    PendingFailure() = std::move(failed);
    SetWindowCreatedHook(StartPendingScript);
}

}  // namespace mowra::platform

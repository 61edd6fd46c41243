// The real game on an X display: a window on every start under a fresh Xvfb,
// and a named display that cannot be used reported with the reason.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/support/child_process.h"

namespace {

constexpr int kStarts = 20;
constexpr int kRunLimitMs = 30000;  // a start whose window never shows ends here
constexpr char kTitle[] = "Mowra v0.92";

// SDL's video start-up keeps a D-Bus connection for the life of the process.
const std::string kLeakOptions = "LSAN_OPTIONS=suppressions=" MOWRA_DESKTOP_LEAKS_SUPP;

// An Xvfb of the test's own, on a display number it picks itself and reports
// once it takes connections; stopped with the object. Started without
// -noreset, as a user's is: it resets whenever its last client leaves.
class FreshXvfb {
public:
    FreshXvfb() {
        mowra_test::ChildProcess::Options options;
        options.args = {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
        xvfb_ = std::make_unique<mowra_test::ChildProcess>("Xvfb", options);
        // Its display number on standard output, once it takes connections.
        if (!xvfb_->WaitForOutput("\n", std::chrono::seconds(20))) return;
        const std::string number = xvfb_->Output();
        display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~FreshXvfb() { xvfb_->Stop(SIGTERM); }
    FreshXvfb(const FreshXvfb&) = delete;
    FreshXvfb& operator=(const FreshXvfb&) = delete;

    const std::string& DisplayName() const { return display_; }

private:
    std::unique_ptr<mowra_test::ChildProcess> xvfb_;
    std::string display_;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may go while we look

// The top-left corners of the mapped top-level windows with `title`. Each
// look is a connection of its own: when it is the server's only client, its
// leaving resets the server, which is the moment a starting game must cope
// with.
std::vector<std::pair<int, int>> WindowCorners(const std::string& display, const char* title) {
    std::vector<std::pair<int, int>> corners;
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return corners;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) == 0 || name == nullptr) continue;
            XWindowAttributes attributes{};
            if (std::strcmp(name, title) == 0 && XGetWindowAttributes(x, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                corners.emplace_back(attributes.x, attributes.y);
            XFree(name);
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(x);
    return corners;
}

bool WindowShown(const std::string& display, const char* title) { return !WindowCorners(display, title).empty(); }

bool HasXvfb() { return mowra_test::OnPath("Xvfb"); }

// A display number nobody serves here.
std::string UnservedDisplay() {
    for (int n = 4000;; ++n) {
        struct stat info {};
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (stat(socket.c_str(), &info) != 0 && stat(lock.c_str(), &info) != 0) return ":" + std::to_string(n);
    }
}

TEST(WindowStart, AWindowEveryTimeUnderAFreshXvfb) {
    if (!HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    XSetErrorHandler(IgnoreXErrors);
    int retried = 0;
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        FreshXvfb xvfb;
        ASSERT_FALSE(xvfb.DisplayName().empty()) << "Xvfb did not start";
        // The default video choice, as a player gets it: a window when a
        // display is named. Once the window shows, SIGTERM closes it.
        RunOptions options;
        options.signal = SIGTERM;
        options.signalWhenTrue = [&] { return WindowShown(xvfb.DisplayName(), kTitle); };
        const ProgramResult run =
            RunProgram(MOWRA_GAME_BINARY, {"DISPLAY=" + xvfb.DisplayName(), kLeakOptions}, kRunLimitMs, options);
        EXPECT_TRUE(run.signalled) << "no window came; the game said:\n" << run.standardError;
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitStatus, 0) << "signal " << run.termSignal << "; " << run.standardError;
        EXPECT_EQ(run.standardError.find("headless"), std::string::npos) << run.standardError;
        if (run.standardError.find("answered on try") != std::string::npos) ++retried;
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%d of %d starts needed another try at the display\n", retried, kStarts);
}

TEST(WindowStart, ASecondGameWindowOpensBesideTheFirst) {
    if (!HasXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    XSetErrorHandler(IgnoreXErrors);
    FreshXvfb xvfb;
    ASSERT_FALSE(xvfb.DisplayName().empty()) << "Xvfb did not start";
    std::mutex lock;  // both runs look
    std::vector<std::pair<int, int>> corners;
    // Both games end (SIGTERM) once both windows show.
    const auto bothShown = [&] {
        const auto now = WindowCorners(xvfb.DisplayName(), kTitle);
        std::lock_guard hold(lock);
        if (now.size() >= 2) corners = now;
        return corners.size() >= 2;
    };
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhenTrue = bothShown;
    const std::vector<std::string> environment = {"DISPLAY=" + xvfb.DisplayName(), kLeakOptions};
    ProgramResult first;
    std::thread other([&] { first = RunProgram(MOWRA_GAME_BINARY, environment, kRunLimitMs, options); });
    const ProgramResult second = RunProgram(MOWRA_GAME_BINARY, environment, kRunLimitMs, options);
    other.join();
    EXPECT_EQ(first.exitStatus, 0) << first.standardError;
    EXPECT_EQ(second.exitStatus, 0) << second.standardError;
    ASSERT_EQ(corners.size(), 2u);
    // The 800 x 600 desktop takes zoom 1: the 240 x 320 windows stand side by
    // side, neither over the other.
    const int across = std::abs(corners[0].first - corners[1].first);
    EXPECT_GE(across, 240) << "windows at " << corners[0].first << "," << corners[0].second << " and "
                           << corners[1].first << "," << corners[1].second;
    EXPECT_EQ(corners[0].second, corners[1].second);
}

TEST(WindowStart, ANamedDisplayThatCannotBeUsedIsReportedWithTheReason) {
    const std::string unserved = UnservedDisplay();
    const std::string socket = "/tmp/.X11-unix/X" + unserved.substr(1);
    const struct {
        std::string display;
        std::string video;  // empty: the default choice
        int status;
        std::string says;
    } cases[] = {
        {unserved, "", 0,
         "mowra: no window: the display DISPLAY=" + unserved + " cannot be used (nothing listens at " + socket +
             ": No such file or directory); running headless"},
        {unserved, "sdl", 2,
         "mowra: MOWRA_VIDEO=sdl but the display DISPLAY=" + unserved + " cannot be used: nothing listens at " +
             socket + ": No such file or directory"},
        {"nonsense", "", 0,
         "mowra: no window: the display DISPLAY=nonsense cannot be used ('nonsense' is no X display name "
         "([HOST]:NUMBER)); running headless"},
        // A display number past any TCP port: said, not a crash.
        {"localhost:99999999999", "", 0,
         "mowra: no window: the display DISPLAY=localhost:99999999999 cannot be used ('localhost:99999999999' names "
         "no TCP display: expected a whole number from 0 to 59535, got '99999999999'); running headless"},
    };
    const std::string script = testing::TempDir() + "window_start_close_" + std::to_string(getpid()) + ".txt";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("wait 30\nclose\n", f);
        std::fclose(f);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("DISPLAY=" + c.display + " MOWRA_VIDEO=" + c.video);
        std::vector<std::string> environment = {"DISPLAY=" + c.display, "MOWRA_SCRIPT=" + script, kLeakOptions};
        if (!c.video.empty()) environment.push_back("MOWRA_VIDEO=" + c.video);
        const ProgramResult run = RunProgram(MOWRA_GAME_BINARY, environment, kRunLimitMs);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitStatus, c.status) << run.standardError;
        EXPECT_NE(run.standardError.find(c.says + "\n"), std::string::npos) << run.standardError;
    }
    std::remove(script.c_str());
}

}  // namespace

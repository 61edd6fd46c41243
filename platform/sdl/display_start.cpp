#include "platform/sdl/display_start.h"

#include "base/whole_number.h"

#include "platform/sdl/sdl_video.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace mowra::platform {
namespace {

constexpr int kRetryStepMs = 100;
constexpr int kTcpPatienceMs = 1000;

// Why a display does not answer; empty when it does. Transient: it may answer
// soon (a server starting, or resetting after its last client left).
struct Unreachable {
    std::string reason;
    bool transient = false;
};

bool MayAnswerSoon(int error) { return error == ENOENT || error == ECONNREFUSED || error == EAGAIN; }

std::string Variable(const EnvLookup& lookup, const char* name) {
    const auto value = lookup(name);
    return value ? *value : std::string();
}

// 0 when a stream socket connects to the Unix socket at `path` (a leading
// '\0' names an abstract socket), else the errno.
int ConnectUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// Empty when `host`:`port` takes a TCP connection within a second.
Unreachable ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) return {"cannot find the host " + host + ": " + gai_strerror(lookup)};
    int error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            error = ETIMEDOUT;
            if (poll(&p, 1, kTcpPatienceMs) == 1) {
                socklen_t size = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            }
        }
        close(fd);
        if (error == 0) break;
    }
    freeaddrinfo(found);
    if (error == 0) return {};
    return {"nothing answers at " + host + ":" + std::to_string(port) + ": " + std::strerror(error),
            MayAnswerSoon(error)};
}

Unreachable UnixReason(const std::string& path) {
    const int error = ConnectUnix(path);
    if (error == 0) return {};
    return {"nothing listens at " + path + ": " + std::strerror(error), MayAnswerSoon(error)};
}

// DISPLAY is [HOST]:NUMBER[.SCREEN]; a local one listens at
// /tmp/.X11-unix/XNUMBER (and, on Linux, at the abstract socket of that name).
Unreachable X11Reason(const std::string& display) {
    const auto colon = display.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
    const std::string number =
        colon == std::string::npos ? std::string() : display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {"'" + display + "' is no X display name ([HOST]:NUMBER)"};
    if (!host.empty() && host[0] == '/') return {};  // a socket path of its own: left to SDL
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        if (ConnectUnix(std::string(1, '\0') + path) == 0) return {};
        return UnixReason(path);
    }
    // Display N listens on TCP port 6000 + N.
    constexpr int kFirstPort = 6000;
    const Result<std::int64_t> tcpDisplay = ParseWholeNumber(number, 0, 65535 - kFirstPort);
    if (!tcpDisplay) return {"'" + display + "' names no TCP display: " + tcpDisplay.Failure().message};
    return ConnectTcp(host, kFirstPort + static_cast<int>(*tcpDisplay));
}

Unreachable WaylandReason(const std::string& name, const std::string& runtimeDir) {
    if (name[0] == '/') return UnixReason(name);
    if (runtimeDir.empty()) return {"XDG_RUNTIME_DIR is not set, so the Wayland socket '" + name + "' cannot be found"};
    return UnixReason(runtimeDir + "/" + name);
}

Unreachable Probe(const EnvLookup& lookup) {
    const std::string x11 = Variable(lookup, "DISPLAY");
    const std::string wayland = Variable(lookup, "WAYLAND_DISPLAY");
    const Unreachable x11Why = x11.empty() ? Unreachable{} : X11Reason(x11);
    const Unreachable waylandWhy =
        wayland.empty() ? Unreachable{} : WaylandReason(wayland, Variable(lookup, "XDG_RUNTIME_DIR"));
    // Either one answering is enough for SDL.
    if ((!x11.empty() && x11Why.reason.empty()) || (!wayland.empty() && waylandWhy.reason.empty())) return {};
    const std::string both = !x11Why.reason.empty() && !waylandWhy.reason.empty() ? "; " : "";
    return {x11Why.reason + both + waylandWhy.reason, x11Why.transient || waylandWhy.transient};
}

}  // namespace

std::string NamedDisplay(const EnvLookup& lookup) {
    const std::string x11 = Variable(lookup, "DISPLAY");
    const std::string wayland = Variable(lookup, "WAYLAND_DISPLAY");
    std::string named;
    if (!x11.empty()) named = "DISPLAY=" + x11;
    if (!wayland.empty()) named += (named.empty() ? "" : " and ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return named;
}

std::string DisplayUnreachableReason(const EnvLookup& lookup) { return Probe(lookup).reason; }

DisplayStart StartDisplay(const EnvLookup& lookup) {
    DisplayStart result;
    result.display = NamedDisplay(lookup);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayPatienceMs);
    auto started = sdl::Initialise();
    if (started) {
        result.started = true;
        return result;
    }
    Unreachable why = Probe(lookup);
    // Something answers, yet SDL could not use it: an X server resetting
    // after its last client left refuses the next one for a moment.
    if (why.reason.empty()) why = {"SDL: " + started.Failure().message, true};
    result.reason = why.reason;
    if (result.display.empty() || !why.transient) return result;

    std::fprintf(stderr, "%s: the display %s cannot be used yet (%s); trying again for up to %d s\n",
                 program_invocation_short_name, result.display.c_str(), result.reason.c_str(),
                 kDisplayPatienceMs / 1000);
    for (int attempt = 2; std::chrono::steady_clock::now() < deadline; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryStepMs));
        // SDL is asked again only once something answers: each failed try of
        // its Wayland driver prints a line of its own.
        why = Probe(lookup);
        if (why.reason.empty()) {
            started = sdl::Initialise();
            if (started) {
                std::fprintf(stderr, "%s: the display %s answered on try %d\n", program_invocation_short_name,
                             result.display.c_str(), attempt);
                result.started = true;
                return result;
            }
            why = {"SDL: " + started.Failure().message, true};
        }
        result.reason = why.reason;
        if (!why.transient) break;
    }
    return result;
}

}  // namespace mowra::platform

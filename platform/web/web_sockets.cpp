// The device's TCP connections in a web page. A page cannot open TCP
// connections, so each stream socket is a binary WebSocket to the game
// server's bridge (Module.mowraBridgeUrl, the page's own server), which joins
// it to the server's HTTP handling: the bytes sent and received are the
// connection's bytes, and the WebSocket's close is the connection's end.
// Whatever address the game connects to, the connection goes to the bridge.
//
// WebSockets live on the page's thread (web/runtime.js); the program's
// threads wait here on a condition variable, which the page's callbacks
// (mowra_web_socket_*) signal. Sockets cannot listen or accept in a page.
#include "platform/winsock/bsd_sockets.h"
#include "platform/winsock/wsa_errors.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace Winsock::Bsd {
namespace {

enum class State { Fresh, Connecting, Open, Closed };

struct WebSocketStream {
    State state = State::Fresh;
    Endpoint peer;
    std::deque<char> received;
    bool peerClosed = false;  // no more bytes will arrive
    int pendingError = 0;     // a Winsock code, reported once through SO_ERROR
    bool shutDown = false;    // closed under a waiting thread
};

struct Streams {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, WebSocketStream> byFd;
    int nextFd = 3;
};

Streams& TheStreams() {
    static Streams* s = new Streams;
    return *s;
}

WebSocketStream* Find(int fd) {
    auto it = TheStreams().byFd.find(fd);
    return it == TheStreams().byFd.end() ? nullptr : &it->second;
}

int Fail(int& error, int code) {
    error = code;
    return -1;
}

bool Readable(const WebSocketStream& s) {
    return !s.received.empty() || s.peerClosed || s.pendingError != 0 || s.shutDown || s.state == State::Closed;
}
bool Writable(const WebSocketStream& s) { return s.state == State::Open || s.state == State::Closed; }

}  // namespace

int OpenStream(int& error) {
    std::lock_guard lock(TheStreams().mutex);
    const int fd = TheStreams().nextFd++;
    TheStreams().byFd[fd];
    return fd;
}

// Blocks, as on the device, until the bridge answers or refuses, at most
// timeoutMs.
int Connect(int fd, Endpoint to, int timeoutMs, int& error) {
    Streams& all = TheStreams();
    {
        std::lock_guard lock(all.mutex);
        WebSocketStream* s = Find(fd);
        if (s == nullptr) return Fail(error, WSAENOTSOCK);
        if (s->state != State::Fresh) return Fail(error, s->state == State::Open ? WSAEISCONN : WSAEALREADY);
        s->state = State::Connecting;
        s->peer = to;
    }
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ Module.mowraSockets.open($0); }, fd);
    // clang-format on
    std::unique_lock lock(all.mutex);
    const bool answered = all.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const WebSocketStream* s = Find(fd);
        return s == nullptr || s->state != State::Connecting || s->shutDown;
    });
    WebSocketStream* s = Find(fd);
    if (s == nullptr || s->shutDown) return Fail(error, WSAENOTSOCK);
    if (!answered) {
        // The page closes the WebSocket; whatever it says later is dropped.
        s->state = State::Closed;
        lock.unlock();
        // clang-format off
        MAIN_THREAD_ASYNC_EM_ASM({ Module.mowraSockets.close($0); }, fd);
        // clang-format on
        return Fail(error, WSAETIMEDOUT);
    }
    if (s->state != State::Open) {
        s->pendingError = 0;
        return Fail(error, WSAECONNREFUSED);
    }
    return 0;
}

int Bind(int, Endpoint, int& error) { return Fail(error, WSAEOPNOTSUPP); }
int Listen(int, int, int& error) { return Fail(error, WSAEOPNOTSUPP); }
int Accept(int, Endpoint&, int& error) { return Fail(error, WSAEOPNOTSUPP); }

int LocalName(int fd, Endpoint& name, int& error) {
    std::lock_guard lock(TheStreams().mutex);
    if (Find(fd) == nullptr) return Fail(error, WSAENOTSOCK);
    name = Endpoint{};
    return 0;
}

int PeerName(int fd, Endpoint& name, int& error) {
    std::lock_guard lock(TheStreams().mutex);
    const WebSocketStream* s = Find(fd);
    if (s == nullptr) return Fail(error, WSAENOTSOCK);
    if (s->state != State::Open) return Fail(error, WSAENOTCONN);
    name = s->peer;
    return 0;
}

long Send(int fd, const char* data, std::size_t length, int flags, int& error) {
    {
        std::lock_guard lock(TheStreams().mutex);
        const WebSocketStream* s = Find(fd);
        if (s == nullptr) return Fail(error, WSAENOTSOCK);
        if (flags & kFlagOutOfBand) return Fail(error, WSAEOPNOTSUPP);
        if (s->state == State::Closed || s->peerClosed) return Fail(error, WSAECONNRESET);
        if (s->state != State::Open) return Fail(error, WSAENOTCONN);
    }
    if (length == 0) return 0;
    // The page's thread sends the copy and frees it.
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr) return Fail(error, WSAENOBUFS);
    std::memcpy(copy, data, length);
    // clang-format off
    MAIN_THREAD_ASYNC_EM_ASM({ Module.mowraSockets.send($0, $1, $2); }, fd, copy, length);
    // clang-format on
    return static_cast<long>(length);
}

// Blocks until bytes arrive or the connection ends (0).
long Recv(int fd, char* buffer, std::size_t length, int flags, int& error) {
    std::unique_lock lock(TheStreams().mutex);
    WebSocketStream* s = Find(fd);
    if (s == nullptr) return Fail(error, WSAENOTSOCK);
    if (flags & kFlagOutOfBand) return Fail(error, WSAEINVAL);
    if (s->state != State::Open && s->state != State::Closed) return Fail(error, WSAENOTCONN);
    TheStreams().changed.wait(lock, [&] {
        s = Find(fd);
        return s == nullptr || Readable(*s);
    });
    if (s == nullptr || s->shutDown) return Fail(error, WSAENOTSOCK);
    if (s->received.empty()) {
        if (s->pendingError != 0) return Fail(error, std::exchange(s->pendingError, 0));
        return 0;
    }
    const std::size_t n = std::min(length, s->received.size());
    std::copy_n(s->received.begin(), n, buffer);
    if (!(flags & kFlagPeek)) s->received.erase(s->received.begin(), s->received.begin() + static_cast<long>(n));
    return static_cast<long>(n);
}

void Shutdown(int fd) {
    {
        std::lock_guard lock(TheStreams().mutex);
        if (WebSocketStream* s = Find(fd)) s->shutDown = true;
    }
    TheStreams().changed.notify_all();
}

void Close(int fd) {
    bool existed;
    {
        std::lock_guard lock(TheStreams().mutex);
        existed = TheStreams().byFd.erase(fd) > 0;
    }
    TheStreams().changed.notify_all();
    // clang-format off
    if (existed) MAIN_THREAD_ASYNC_EM_ASM({ Module.mowraSockets.close($0); }, fd);
    // clang-format on
}

int GetOption(int fd, Option option, int& value, int& error) {
    std::lock_guard lock(TheStreams().mutex);
    WebSocketStream* s = Find(fd);
    if (s == nullptr) return Fail(error, WSAENOTSOCK);
    switch (option) {
        case Option::Type: value = 1; return 0;
        case Option::Error: value = std::exchange(s->pendingError, 0); return 0;
        case Option::SendBuffer:
        case Option::ReceiveBuffer: value = 65536; return 0;
        default: value = 0; return 0;
    }
}

int SetOption(int fd, Option, int, int& error) {
    std::lock_guard lock(TheStreams().mutex);
    return Find(fd) == nullptr ? Fail(error, WSAENOTSOCK) : 0;
}

int Poll(std::span<PollItem> items, long long timeoutMicros, int& error) {
    std::unique_lock lock(TheStreams().mutex);
    auto ready = [&] {
        int count = 0;
        for (PollItem& item : items) {
            const WebSocketStream* s = Find(item.fd);
            item.readable = item.wantRead && (s == nullptr || Readable(*s));
            item.writable = item.wantWrite && s != nullptr && Writable(*s);
            item.exceptional = item.wantExcept && s != nullptr && s->pendingError != 0;
            if (item.readable || item.writable || item.exceptional) ++count;
        }
        return count;
    };
    int count = ready();
    if (count > 0 || timeoutMicros == 0) return count;
    if (timeoutMicros < 0) {
        TheStreams().changed.wait(lock, [&] { return (count = ready()) > 0; });
    } else {
        TheStreams().changed.wait_for(lock, std::chrono::microseconds(timeoutMicros),
                                      [&] { return (count = ready()) > 0; });
    }
    for (PollItem& item : items) {
        WebSocketStream* s = Find(item.fd);
        if (item.exceptional && s != nullptr) s->pendingError = 0;  // reported once
    }
    return count;
}

int ErrorFromErrno(int) { return WSAENETDOWN; }

}  // namespace Winsock::Bsd

// ----------------------------------- the page's WebSocket callbacks (web/runtime.js)
extern "C" {

EMSCRIPTEN_KEEPALIVE void mowra_web_socket_opened(int fd) {
    auto& all = Winsock::Bsd::TheStreams();
    {
        std::lock_guard lock(all.mutex);
        if (auto* s = Winsock::Bsd::Find(fd); s != nullptr && s->state == Winsock::Bsd::State::Connecting)
            s->state = Winsock::Bsd::State::Open;
    }
    all.changed.notify_all();
}

// Takes `data` (malloc'ed by the page).
EMSCRIPTEN_KEEPALIVE void mowra_web_socket_data(int fd, char* data, int length) {
    auto& all = Winsock::Bsd::TheStreams();
    {
        std::lock_guard lock(all.mutex);
        if (auto* s = Winsock::Bsd::Find(fd); s != nullptr && length > 0)
            s->received.insert(s->received.end(), data, data + length);
    }
    std::free(data);
    all.changed.notify_all();
}

// The WebSocket closed: cleanly (the server's end of a reply) or not.
EMSCRIPTEN_KEEPALIVE void mowra_web_socket_closed(int fd, int clean) {
    using Winsock::Bsd::State;
    auto& all = Winsock::Bsd::TheStreams();
    {
        std::lock_guard lock(all.mutex);
        if (auto* s = Winsock::Bsd::Find(fd)) {
            if (s->state == State::Connecting) {
                s->state = State::Closed;
                s->pendingError = Winsock::WSAECONNREFUSED;
            } else {
                s->state = State::Closed;
                s->peerClosed = true;
                if (!clean) s->pendingError = Winsock::WSAECONNRESET;
            }
        }
    }
    all.changed.notify_all();
}

}  // extern "C"

#include "tests/online/live_player.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "tests/support/wait_until.h"

LivePlayer::LivePlayer(std::string path) : path_(std::move(path)) {
    signal(SIGPIPE, SIG_IGN);  // a game that ended shows as a failed write
    std::remove(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) std::perror(path_.c_str());
}

LivePlayer::~LivePlayer() {
    if (fd_ >= 0) close(fd_);
    std::remove(path_.c_str());
}

bool LivePlayer::Connect(std::chrono::seconds limit) {
    // Without a reader a non-blocking open fails at once, so the wait stays bounded.
    bool failed = false;
    mowra_test::WaitUntil(
        [&] {
            fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            failed = fd_ < 0 && errno != ENXIO;
            return fd_ >= 0 || failed;
        },
        limit, std::chrono::milliseconds(10));
    return fd_ >= 0 && fcntl(fd_, F_SETFL, 0) == 0;
}

bool LivePlayer::Send(const std::string& lines) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < lines.size()) {
        const ssize_t n = write(fd_, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool LivePlayer::Shoot(const std::string& pngPath, RgbImage& image, std::chrono::seconds limit) {
    std::remove(pngPath.c_str());
    if (!Send("shot " + pngPath + "\n")) return false;
    // The game writes a shot whole and renames it into place.
    std::string error;
    bool read = false;
    mowra_test::WaitUntil([&] { return (read = ReadPng(pngPath, image, error)) || ReaderGone(); }, limit,
                          std::chrono::milliseconds(5));
    return read;
}

bool LivePlayer::ReaderGone() const {
    // The write end of a pipe whose reader has closed it polls as an error.
    pollfd p{fd_, POLLOUT, 0};
    return fd_ < 0 || (poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0);
}

void LivePlayer::Close() {
    Send("close\n");
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

#include "server/file_answer.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace mowra::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

class FileAnswer : public std::enable_shared_from_this<FileAnswer> {
public:
    FileAnswer(tcp::socket socket, std::string head, OpenFile file, std::uint64_t length, FileAnswerTimes times,
               std::shared_ptr<void> slot)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          head_(std::move(head)),
          file_(std::move(file)),
          remaining_(file_ ? length : 0),
          times_(times),
          slot_(std::move(slot)) {}

    void Start() {
        const Clock::time_point now = Clock::now();
        lastProgress_ = now;
        // The whole answer within the idle time plus what the slowest
        // acceptable reader needs for it.
        latest_ = now + times_.idle + std::chrono::seconds(remaining_ / kSlowestReader);
        WatchDeadline();
        asio::async_write(socket_, asio::buffer(head_), [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->Close();
            self->lastProgress_ = Clock::now();
            self->head_ = {};
            error_code ignored;
            self->socket_.native_non_blocking(true, ignored);
            self->Pump();
        });
    }

private:
    // One chunk, then the next step queues behind whatever else waits.
    void Pump() {
        if (closed_) return;
        if (remaining_ == 0) return Finish();
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kFileChunk));
        const ssize_t sent = ::sendfile(socket_.native_handle(), file_.Fd(), &offset_, chunk);
        if (sent > 0) {
            remaining_ -= static_cast<std::uint64_t>(sent);
            lastProgress_ = Clock::now();
            asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Pump(); });
            return;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const error_code& ec) {
                if (self->closed_) return;
                if (ec) return self->Close();
                self->Pump();
            });
            return;
        }
        // The peer is gone, or the file shrank under us (0 bytes): the
        // answer cannot be completed, and its length is already promised.
        Close();
    }

    void Finish() {
        file_ = OpenFile();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        // Closing with bytes unread would reset the connection and could
        // cut off the answer's end: read until the client closes.
        finished_ = true;
        latest_ = Clock::now() + times_.linger;
        WatchDeadline();
        Drain();
    }

    void Drain() {
        socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->Close();
            self->Drain();
        });
    }

    // One timer for the connection: it wakes at the earlier of the idle
    // limit and the whole answer's limit, and looks at the progress then.
    void WatchDeadline() {
        const Clock::time_point due = finished_ ? latest_ : std::min(lastProgress_ + times_.idle, latest_);
        timer_.expires_at(due);
        timer_.async_wait([self = shared_from_this()](const error_code& ec) {
            if (ec || self->closed_) return;
            const Clock::time_point now = Clock::now();
            const bool idle = !self->finished_ && now >= self->lastProgress_ + self->times_.idle;
            if (idle || now >= self->latest_) return self->Close();
            self->WatchDeadline();
        });
    }

    void Close() {
        if (closed_) return;
        closed_ = true;
        error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
        file_ = OpenFile();
        slot_.reset();
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string head_;
    OpenFile file_;
    off_t offset_ = 0;
    std::uint64_t remaining_;
    FileAnswerTimes times_;
    std::shared_ptr<void> slot_;
    Clock::time_point lastProgress_;
    Clock::time_point latest_;
    std::array<char, 512> scratch_{};
    bool finished_ = false;
    bool closed_ = false;
};

}  // namespace

void SendFileAnswer(tcp::socket socket, std::string head, OpenFile file, std::uint64_t length, FileAnswerTimes times,
                    std::shared_ptr<void> slot) {
    std::make_shared<FileAnswer>(std::move(socket), std::move(head), std::move(file), length, times, std::move(slot))
        ->Start();
}

}  // namespace mowra::server

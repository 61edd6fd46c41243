// One static answer on a connection of its own: a head, then (maybe) a file's
// bytes, then the connection closes.
//
// The file is never read into the process: sendfile(2) moves it from the
// page cache into the socket's send buffer, at most kFileChunk bytes a step,
// and each step goes to the back of the io thread's queue, so game requests
// wait for a chunk at most, never for a whole file. A connection costs the
// process a head and an open descriptor; what waits for a slow reader waits
// in the kernel's send buffer, which the kernel bounds.
//
// A reader that takes nothing for `idle`, or is slower on the whole than
// kSlowestReader bytes a second, is cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "server/types.h"

namespace mowra::server {

inline constexpr std::size_t kFileChunk = 128u << 10;
inline constexpr std::uint64_t kSlowestReader = 4u << 10;

// An open file descriptor, closed with its owner.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
    int Fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct FileAnswerTimes {
    Millis idle{5000};    // longest without a byte taken by the reader
    Millis linger{1000};  // after the answer, wait this long for the client to close
};

// Writes `head`, then the first `length` bytes of `file` (none when `file` is
// empty), shuts the connection's sending side, waits for the client's close
// and closes. `slot` is kept until then: the connection's place in the
// server's count of open connections.
void SendFileAnswer(boost::asio::ip::tcp::socket socket, std::string head, OpenFile file, std::uint64_t length,
                    FileAnswerTimes times, std::shared_ptr<void> slot);

}  // namespace mowra::server

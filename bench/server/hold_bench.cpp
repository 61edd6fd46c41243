// How many "&wait" requests one mowra-server process holds at once.
//
// Registers 2N players, pairs them into N games, then opens one "&wait" for
// every player: with no moves made, each one is held (the first mover's
// during its own turn, the second mover's until its partner moves). Prints
// how many are held (counted from this side, then checked against the
// server's own count) and its resident memory before and after. Works at the
// server's default limits. Loopback only; every step is bounded in count and
// time.
//
//   mowra-hold-bench PORT PID PAIRS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint16_t g_port = 0;

int Open() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(g_port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns the connected socket without reading the answer, which is what lets a "&wait" stay open.
// The caller owns the descriptor; -1 means that connecting or sending failed. MSG_NOSIGNAL turns a
// write to a closed connection into an error instead of a SIGPIPE.
int Send(const std::string& query) {
    const int fd = Open();
    if (fd < 0) return -1;
    const std::string text = "GET /mowra/index.php?" + query +
                             " HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n";
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes over the descriptor and closes it. Reading ends when the server closes the connection, on
// an error, or after ten seconds without data; that limit applies to each wait, not to the whole
// reply. For -1, poll ignores the descriptor and the result is empty after the timeout.
std::string Receive(int fd) {
    std::string reply;
    char chunk[4096];
    while (true) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

std::string Command(const std::string& reply) {
    const std::size_t at = reply.find("SVCMD=[");
    if (at == std::string::npos) return {};
    // Skips the seven characters of the marker and stops before the bracket, so "SVCMD=[YMOVE]"
    // gives "YMOVE".
    return reply.substr(at + 7, reply.find(']', at) - at - 7);
}

long StatusNumber(const char* key) {
    const int fd = Open();
    if (fd < 0) return -1;
    const std::string text = "GET /status HTTP/1.0\r\n\r\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    const std::string reply = Receive(fd);
    const std::size_t at = reply.find(std::string("\"") + key + "\":");
    // The extra 3 covers the two quotes and the colon: for "waits_held":12 it skips 10 + 3
    // characters and reads 12. A missing key gives -1, like a failed connection.
    return at == std::string::npos ? -1 : std::atol(reply.c_str() + at + std::string(key).size() + 3);
}

long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mowra-hold-bench PORT SERVER_PID PAIRS\n");
        return 2;
    }
    g_port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const int pid = std::atoi(argv[2]);
    const int pairs = std::atoi(argv[3]);
    if (g_port == 0 || pid <= 0 || pairs <= 0 || pairs > 100000) {
        std::fprintf(stderr, "mowra-hold-bench: bad arguments\n");
        return 2;
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const auto name = [](int i) { return "user=HOLD_" + std::to_string(i); };
    int paired = 0;
    for (int p = 0; p < pairs; ++p) {
        const std::string a = name(2 * p), b = name(2 * p + 1);
        if (Command(Receive(Send(a + "&reg"))) != "ACK" || Command(Receive(Send(b + "&reg"))) != "ACK") break;
        const int held = Send(a + "&wait");  // held until b arrives
        for (int i = 0; i < 200 && StatusNumber("waits_held") < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string second = Command(Receive(Send(b + "&wait")));
        const std::string first = Command(Receive(held));
        if (first != "YMOVE" || second != "ACK") {
            std::fprintf(stderr, "pairing %d failed: %s / %s\n", p, first.c_str(), second.c_str());
            break;
        }
        ++paired;
        if (p % 1000 == 999) std::fprintf(stderr, "paired %d\n", p + 1);
    }
    const long rssBefore = ResidentKiB(pid);

    std::vector<int> waits;
    for (int i = 0; i < 2 * paired; ++i) {
        const int fd = Send(name(i) + "&wait");
        if (fd < 0) break;
        waits.push_back(fd);
    }
    // The server's own count needs a connection of its own, which it refuses
    // once every one it allows carries a held wait (its default limits allow
    // 4,096 of each). So count from this side first - a wait still open
    // with no byte of answer is held - then close one and ask the server.
    long heldHere = 0;
    for (int round = 0; round < 50; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        heldHere = 0;
        for (int fd : waits) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 0) == 0) ++heldHere;
        }
        if (round >= 10 && heldHere == static_cast<long>(waits.size())) break;
    }
    const long rssAfter = ResidentKiB(pid);
    long heldThere = -1;
    if (!waits.empty()) {
        ::close(waits.back());
        waits.pop_back();
        for (int i = 0; i < 200; ++i) {
            heldThere = StatusNumber("waits_held");
            if (heldThere == static_cast<long>(waits.size())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::printf(
        "games=%d waits_opened=%zu waits_held=%ld rss_before_kib=%ld rss_held_kib=%ld per_wait_bytes=%.0f "
        "server_waits_held_after_closing_one=%ld\n",
        paired, waits.size() + 1, heldHere, rssBefore, rssAfter,
        waits.empty() ? 0.0 : (rssAfter - rssBefore) * 1024.0 / static_cast<double>(waits.size() + 1), heldThere);
    const bool ok = !waits.empty() && heldHere == static_cast<long>(waits.size() + 1) &&
                    heldThere == static_cast<long>(waits.size());
    for (int fd : waits) ::close(fd);
    return ok ? 0 : 1;
}

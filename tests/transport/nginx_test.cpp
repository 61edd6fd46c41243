// mowra-client against a web server nobody here wrote: nginx from Debian,
// started on a loopback port with a configuration in a temporary folder. Its
// access log shows what arrived; the exact bytes are checked against the
// scripted server in transport_test.cpp.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "mowra_config.h"
#include "tests/transport/script_server.h"

// Handed to posix_spawn, so nginx runs with the environment of the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The first path that may be executed wins. An empty result makes the test skip itself instead of
// failing.
std::string FindNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return "";
}

// Connects and closes again without sending a request. If no socket can be made, connect fails on
// the bad descriptor and the answer is false.
bool Accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A file that cannot be opened gives an empty string, so this can be used in a failure message
// before the log exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command line, returning its standard output and exit status.
std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    // popen hands the command to a shell, so an argument with spaces or shell characters would
    // need quoting. Standard error is not captured and goes where the test's own goes.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int raw = ::pclose(pipe);
    // pclose returns a wait status, not the exit code. A command ended by a signal gives -1, the
    // same as one that could not be started.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Owns one nginx process and the configuration it runs with. The constructor writes the files and
// starts the process, but does not wait until it listens; the test does that with Accepts. The
// folder belongs to the test, which removes it after the server has stopped.
class Nginx {
public:
    Nginx(const std::string& binary, const fs::path& dir, std::uint16_t port) {
        // Made before the start, because nginx does not create the folder of its log files.
        fs::create_directories(dir / "logs");
        fs::create_directories(dir / "html/mowra");
        std::ofstream conf(dir / "nginx.conf");
        // With no daemon and no separate master, the process that was spawned is the one that
        // serves, so pid_ is the right target for the signals and for waitpid.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "logs/error.log").string() << " info;\n"
             << "events { worker_connections 16; }\n"
             << "http {\n"
             << "  client_body_temp_path " << (dir / "body").string() << ";\n"
             << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
             << "  log_format raw 'request=[$request] host=[$http_host] agent=[$http_user_agent] "
                "connection=[$http_connection] length=[$request_length]';\n"
             << "  access_log " << (dir / "logs/access.log").string() << " raw;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    location = /mowra/index.php {\n"
             << "      default_type text/html;\n"
             << "      return 200 'SVCMD=[ACK]GAME={3,10,2}ONLINE={17}';\n"
             << "    }\n"
             << "  }\n"
             << "}\n";
        // Closed here so that the whole text is on disk before nginx reads it.
        conf.close();
        // The strings have names because args keeps pointers into them until posix_spawn returns;
        // the c_str of a temporary would already be dangling.
        const std::string prefix = dir.string() + "/";
        const std::string confPath = (dir / "nginx.conf").string();
        const std::string errorLog = (dir / "logs/error.log").string();
        const char* args[] = {binary.c_str(), "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", errorLog.c_str(),
                              nullptr};
        // posix_spawn returns an error number, with 0 for success. Success means a process was
        // made, not that nginx accepted its configuration.
        if (::posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, const_cast<char**>(args), environ) != 0) pid_ = -1;
    }
    ~Nginx() { Stop(); }
    bool Started() const { return pid_ > 0; }
    // May be called again: once the process is reaped, pid_ is -1 and the call returns at once.
    // The test calls it to complete the log, and the destructor covers the ways out before that.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGQUIT);  // graceful: the access log is flushed
        // 200 tries with 10 ms between them give nginx about two seconds to finish before it is
        // killed.
        for (int i = 0; i < 200; ++i) {
            // Besides noticing the end, this reaps the child, so no zombie remains.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(NginxPeer, MowraClientReachesItWithTheGameRequest) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light); skipping the real-server test";

    // The process id keeps test runs going on at the same time apart; remove_all clears what an
    // earlier process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("mowra-nginx-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::uint16_t port = transport_test::ScriptServer::ClosedPort();
    Nginx server(nginx, dir, port);
    ASSERT_TRUE(server.Started());
    bool up = false;
    // Waits about five seconds at most, 500 tries with 10 ms between them. If nginx gave up during
    // its start, its error log is printed below.
    for (int i = 0; i < 500 && !up; ++i) {
        up = Accepts(port);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(up) << "nginx did not start:\n" << ReadFile(dir / "logs/error.log");

    int status = 0;
    const std::string out =
        RunCommand(std::string(MOWRA_CLIENT_PATH) + " --server 127.0.0.1:" + std::to_string(port) + " ver=092", status);
    // Has to come before the access log is read, since the line for the request may not be written
    // until nginx ends.
    server.Stop();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "state=ReplyParsed command=ACK game=3,10,2 online=17\n");

    // Nothing sends this text: it is the request as the client should build it, and its size is
    // compared with the length nginx logged. A change to the client's request has to be repeated
    // here.
    const std::string request = std::string("GET /mowra/index.php?ver=092 HTTP/1.0 \r\nHOST:") + MOWRA_SERVER_HOST +
                                "\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n";
    const std::string log = ReadFile(dir / "logs/access.log");
    // The request line keeps its space before the line end.
    EXPECT_NE(log.find("request=[GET /mowra/index.php?ver=092 HTTP/1.0 ]"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("host=[") + MOWRA_SERVER_HOST + "]"), std::string::npos) << log;
    EXPECT_NE(log.find("agent=[Mowra(v092)]"), std::string::npos) << log;
    EXPECT_NE(log.find("connection=[Close]"), std::string::npos) << log;
    // Every byte of the request is counted: nothing more or less was sent.
    EXPECT_NE(log.find("length=[" + std::to_string(request.size()) + "]"), std::string::npos) << log;
    // An ASSERT that fails above returns early and leaves the folder, with its logs, in place.
    fs::remove_all(dir);
}

}  // namespace

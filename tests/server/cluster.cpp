#include "tests/server/cluster.h"
#include "tests/server/redis_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mowra::server::testing {

namespace {

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void AppendLines(const std::string& text, std::vector<std::string>& out) {
    std::istringstream in(text);
    const std::string marker = "mowra-server: ";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(marker);
        out.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
}

}  // namespace

Cluster::Cluster(Settings settings) : settings_(std::move(settings)), redis_(settings_.redis) {
    if (!redis_.Running()) return;
    const std::string base = ::testing::TempDir() + "mowra_cluster_XXXXXX";
    std::vector<char> path(base.begin(), base.end());
    path.push_back('\0');
    if (!::mkdtemp(path.data())) return;
    folder_ = path.data();

    for (int i = 0; i < settings_.processes; ++i) {
        ports_.push_back(FreeLoopbackPort());
        servers_.push_back(nullptr);
        if (!StartServer(i)) return;
    }

    // The repository's configuration, on this test's ports and folder.
    std::ifstream in(MOWRA_SOURCE_DIR "/deploy/nginx-mowra.conf");
    std::stringstream text;
    text << in.rdbuf();
    std::string site = text.str();
    endpoint_.port = FreeLoopbackPort();
    Replace(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(endpoint_.port) + ";");
    for (int i = 0; i < settings_.processes; ++i)
        Replace(site, "127.0.0.1:" + std::to_string(8081 + i) + " ", "127.0.0.1:" + std::to_string(ports_[i]) + " ");
    std::ofstream(folder_ + "/site.conf") << site;
    std::ofstream(folder_ + "/nginx.conf")
        << "worker_processes 1;\ndaemon off;\npid " << folder_ << "/nginx.pid;\nerror_log " << folder_
        << "/error.log warn;\nevents { worker_connections 2048; }\nhttp {\n  access_log off;\n"
        << "  client_body_temp_path " << folder_ << "/body;\n  proxy_temp_path " << folder_ << "/proxy;\n"
        << "  fastcgi_temp_path " << folder_ << "/fastcgi;\n  uwsgi_temp_path " << folder_ << "/uwsgi;\n"
        << "  scgi_temp_path " << folder_ << "/scgi;\n  include " << folder_ << "/site.conf;\n}\n";

    if (!StartNginx()) endpoint_.port = 0;
}

bool Cluster::StartNginx() {
    std::string nginx;
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(candidate, X_OK) == 0) nginx = candidate;
    if (nginx.empty()) return false;
    std::vector<std::string> args = {nginx, "-p", folder_, "-e", folder_ + "/error.log", "-c", folder_ + "/nginx.conf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        if (::getppid() != parent) _exit(127);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    nginx_ = pid;
    for (int i = 0; i < 500; ++i) {
        if (Exchange(endpoint_, "GET /status HTTP/1.0\r\n\r\n").status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void Cluster::StopNginx() {
    if (nginx_ <= 0) return;
    ::kill(nginx_, SIGTERM);
    int status = 0;
    ::waitpid(nginx_, &status, 0);
    nginx_ = -1;
}

bool Cluster::RestartNginx() {
    StopNginx();
    return StartNginx();
}

Cluster::~Cluster() {
    StopNginx();
    servers_.clear();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool Cluster::StartServer(int index) {
    std::vector<std::string> args = settings_.serverArgs;
    args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(ports_[index]), "--store", redis_.Url()});
    servers_[index] = std::make_unique<ChildServer>(MOWRA_SERVER_BIN, args);
    return servers_[index]->Running();
}

bool Cluster::Running() const {
    if (!redis_.Running() || nginx_ <= 0 || endpoint_.port == 0) return false;
    for (const auto& server : servers_)
        if (!server || !server->Running()) return false;
    return true;
}

bool Cluster::KillAndRestart(int index) {
    ChildServer& server = *servers_[index];
    ::kill(server.pid(), SIGKILL);
    earlierLogs_.push_back(server.LogText());
    servers_[index].reset();
    return StartServer(index);
}

std::vector<std::string> Cluster::Log() const {
    std::vector<std::string> lines;
    for (const std::string& text : earlierLogs_) AppendLines(text, lines);
    for (const auto& server : servers_)
        if (server) AppendLines(server->LogText(), lines);
    return lines;
}

}  // namespace mowra::server::testing

/*
 * Brings up redis-server, an optional cutter in front of it, the server processes and then nginx,
 * each step using the ports of the ones before. A step that fails ends the constructor early
 * without an exception, and Running() then answers false, so callers check it first. Ports and the
 * nginx configuration are kept, so that a killed process or a restarted nginx comes back at the
 * same address. The logs of killed processes are saved before their objects go, and Log() joins
 * them with those of the present ones.
 */
#include "tests/server/cluster.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mowra::server::testing {

namespace {

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty string is found at every position.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Cuts each line after the marker, so that callers can test how a message begins, as with
// "listening on "; a line without the marker is kept whole.
void AppendLines(const std::string& text, std::vector<std::string>& out) {
    std::istringstream in(text);
    const std::string marker = "mowra-server: ";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(marker);
        out.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
}

}  // namespace

// redis_ is built from settings_, so settings_ must stay declared before it in the class.
Cluster::Cluster(Settings settings) : settings_(std::move(settings)), redis_(settings_.redis) {
    if (!redis_.Running()) return;
    if (settings_.cutCommits) {
        cutter_ = std::make_unique<CommitCutter>(redis_.Port(), [this] { redis_.Stop(true); });
        if (!cutter_->Running()) return;
    }
    const std::string base = ::testing::TempDir() + "mowra_cluster_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> path(base.begin(), base.end());
    path.push_back('\0');
    if (!::mkdtemp(path.data())) return;
    folder_ = path.data();

    for (int i = 0; i < settings_.processes; ++i) {
        // StartServer indexes both vectors, so the port and an empty slot must be there before the
        // call.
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
    nginxHttp_ = "  access_log off;\n" + site;
    nginx_ = std::make_unique<mowra_test::NginxProcess>(folder_ + "/nginx", nginxHttp_, endpoint_.port);
    if (!nginx_->Running()) endpoint_.port = 0;
}

Cluster::~Cluster() {
    // Users stop before what they use: nginx before the servers, the servers before the cutter,
    // and the cutter before redis_, which its callback stops.
    nginx_.reset();
    servers_.clear();
    cutter_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool Cluster::StartServer(int index) {
    std::vector<std::string> args = settings_.serverArgs;
    const std::string store = cutter_ ? "redis://127.0.0.1:" + std::to_string(cutter_->Port()) : redis_.Url();
    args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(ports_[index]), "--store", store});
    servers_[index] = std::make_unique<ChildServer>(MOWRA_SERVER_BIN, args);
    return servers_[index]->Running();
}

bool Cluster::Running() const {
    if (!redis_.Running() || !nginx_ || !nginx_->Running() || endpoint_.port == 0) return false;
    for (const auto& server : servers_)
        if (!server || !server->Running()) return false;
    return true;
}

bool Cluster::RestartNginx() {
    // Without this the new nginx would be started before the assignment destroyed the old one,
    // which still holds the port.
    nginx_.reset();
    nginx_ = std::make_unique<mowra_test::NginxProcess>(folder_ + "/nginx", nginxHttp_, endpoint_.port);
    return nginx_->Running();
}

bool Cluster::KillAndRestart(int index) {
    ChildServer& server = *servers_[index];
    server.Process().Stop(SIGKILL, std::chrono::milliseconds(0));
    // Read after the process has stopped, to have its last lines, and before reset() destroys the
    // object; `server` dangles from then on.
    earlierLogs_.push_back(server.LogText());
    servers_[index].reset();
    return StartServer(index);
}

// Only log text beyond the present length counts, so earlier moves do not trigger it. The process
// is killed and restarted even if no move came in time.
bool Cluster::KillAfterNextMove(int index, std::chrono::milliseconds limit, bool& afterMove) {
    ChildServer& server = *servers_[index];
    // Woken by the line itself, well within a --move-answer-delay.
    afterMove = server.Process().WaitForErrors(" plays ", limit, server.LogText().size());
    return KillAndRestart(index);
}

std::vector<std::string> Cluster::Log() const {
    std::vector<std::string> lines;
    // Killed processes come first, so lines are grouped by process and not in order of time.
    for (const std::string& text : earlierLogs_) AppendLines(text, lines);
    for (const auto& server : servers_)
        if (server) AppendLines(server->LogText(), lines);
    return lines;
}

}  // namespace mowra::server::testing

/*
 * Runs nginx for a test from a configuration written into the test's folder. The constructor finds
 * the binary, writes the file, starts the process and waits for the port, leaving the outcome in
 * up_. Without a binary no process is created, which the other methods allow for.
 */
#include "tests/support/nginx_process.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/ports.h"
#include "tests/support/wait_until.h"

namespace mowra_test {

std::string NginxProcess::Binary() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return "";
}

NginxProcess::NginxProcess(const std::string& folder, const std::string& http, std::uint16_t port) : folder_(folder) {
    const std::string binary = Binary();
    if (binary.empty()) return;
    std::filesystem::create_directories(folder_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx starts and reads it.
    std::ofstream(folder_ + "/nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << folder_ << "/nginx.pid;\n"
        << "error_log " << folder_ << "/error.log warn;\nevents { worker_connections 2048; }\nhttp {\n"
        << "  client_body_temp_path " << folder_ << "/body;\n  proxy_temp_path " << folder_ << "/proxy;\n"
        << "  fastcgi_temp_path " << folder_ << "/fastcgi;\n  uwsgi_temp_path " << folder_ << "/uwsgi;\n"
        << "  scgi_temp_path " << folder_ << "/scgi;\n"
        << http << "\n}\n";
    ChildProcess::Options options;
    // The -e option names the error log for the time before the configuration has been read.
    options.args = {"-p", folder_ + "/", "-e", folder_ + "/error.log", "-c", folder_ + "/nginx.conf"};
    process_ = std::make_unique<ChildProcess>(binary, options);
    // The wait also ends when nginx exits, so a bad configuration does not cost the full five
    // seconds. The second Running() check then keeps that case from counting as up.
    up_ = WaitUntil([&] { return AcceptsOnLoopback(port) || !process_->Running(); }, std::chrono::seconds(5),
                    std::chrono::milliseconds(5)) &&
          process_->Running();
}

void NginxProcess::Stop() {
    if (process_) process_->Stop(SIGQUIT, std::chrono::seconds(2));
    up_ = false;
}

std::string NginxProcess::ErrorLog() const {
    std::ifstream in(folder_ + "/error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str() + (process_ ? process_->Errors() : "");
}

}  // namespace mowra_test

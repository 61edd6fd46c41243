// mowra-client against a web server nobody here wrote: nginx from Debian,
// started on a loopback port with a configuration in a temporary folder. Its
// access log shows what arrived; the exact bytes are checked against the
// scripted server in transport_test.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mowra_config.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_process.h"
#include "tests/transport/script_server.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so this can be used in a failure message
// before the log exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What goes in nginx's http block: the game's address answered with a fixed
// reply, and an access log of what arrived.
std::string Site(const fs::path& dir, std::uint16_t port) {
    std::ostringstream site;
    site << "  log_format raw 'request=[$request] host=[$http_host] agent=[$http_user_agent] "
            "connection=[$http_connection] length=[$request_length]';\n"
         << "  access_log " << (dir / "access.log").string() << " raw;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port << ";\n"
         << "    location = /mowra/index.php {\n"
         << "      default_type text/html;\n"
         << "      return 200 'SVCMD=[ACK]GAME={3,10,2}ONLINE={17}';\n"
         << "    }\n"
         << "  }\n";
    return site.str();
}

TEST(NginxPeer, MowraClientReachesItWithTheGameRequest) {
    if (mowra_test::NginxProcess::Binary().empty())
        GTEST_SKIP() << "nginx is not installed (Debian package nginx-light); skipping the real-server test";

    const fs::path dir = fs::temp_directory_path() / ("mowra-nginx-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::uint16_t port = transport_test::ScriptServer::ClosedPort();
    mowra_test::NginxProcess server(dir.string(), Site(dir, port), port);
    ASSERT_TRUE(server.Running()) << "nginx did not start:\n" << server.ErrorLog();

    mowra_test::ChildProcess::Options client;
    client.args = {"--server", "127.0.0.1:" + std::to_string(port), "ver=092"};
    const mowra_test::ChildRun run = mowra_test::RunChild(MOWRA_CLIENT_PATH, client, std::chrono::seconds(60));
    server.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "state=ReplyParsed command=ACK game=3,10,2 online=17\n");

    const std::string request = std::string("GET /mowra/index.php?ver=092 HTTP/1.0 \r\nHOST:") + MOWRA_SERVER_HOST +
                                "\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n";
    const std::string log = ReadFile(dir / "access.log");
    // The request line keeps its space before the line end.
    EXPECT_NE(log.find("request=[GET /mowra/index.php?ver=092 HTTP/1.0 ]"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("host=[") + MOWRA_SERVER_HOST + "]"), std::string::npos) << log;
    EXPECT_NE(log.find("agent=[Mowra(v092)]"), std::string::npos) << log;
    EXPECT_NE(log.find("connection=[Close]"), std::string::npos) << log;
    // Every byte of the request is counted: nothing more or less was sent.
    EXPECT_NE(log.find("length=[" + std::to_string(request.size()) + "]"), std::string::npos) << log;
    fs::remove_all(dir);
}

}  // namespace

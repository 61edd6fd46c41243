// mowra-client's exit status and messages for each kind of reply, against a
// loopback server that answers one request with a fixed reply.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/tools/run_tool.h"

namespace {

// Listens on a free loopback port; Serve answers the next request with
// `reply` (after the request's blank line) and closes the connection.
class CannedServer {
public:
    // Port 0 in the bind lets the kernel choose, and getsockname reads back its choice. Any
    // failure leaves port_ at 0, which the tests check before they go on. The socket already
    // listens when the constructor returns, so a client that connects before Serve's thread
    // accepts waits in the queue.
    CannedServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~CannedServer() {
        // The thread uses listener_, so it has to finish before the socket is closed; destroying a
        // joinable thread would also end the whole test process. If no client comes, this join
        // lasts until the 30-second poll in Serve runs out.
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    int Port() const { return port_; }

    // Call it at most once per object: assigning to thread_ while it is still joinable terminates
    // the process. The reply is moved into the thread, so the caller's string need not live on.
    void Serve(std::string reply) {
        thread_ = std::thread([this, reply = std::move(reply)] {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) return;  // the client never came
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request;
            char buffer[1024];
            // The blank line may arrive split over two reads, so the search covers all that has
            // come so far. Reading the request before closing matters: a close with unread bytes
            // can reset the connection and cost the client its reply. The size bound and the
            // 10-second poll end the loop for a client that never sends the blank line.
            for (pollfd c{connection, POLLIN, 0};
                 request.find("\r\n\r\n") == std::string::npos && request.size() < 8192 && poll(&c, 1, 10000) > 0;) {
                const ssize_t n = read(connection, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // One send may take only part of a long reply, such as the 70000-byte body below.
            // MSG_NOSIGNAL turns a client that has already hung up into an error here, where
            // SIGPIPE would kill the test process. An empty reply skips the loop, so the client
            // sees a close without a byte.
            for (std::size_t done = 0; done < reply.size();) {
                const ssize_t n = send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(connection);
        });
    }

private:
    int listener_ = -1;
    // 0 until the constructor has fully succeeded.
    int port_ = 0;
    std::thread thread_;
};

// There is no Content-Length: the close after the reply marks the end of the body.
std::string Ok(const std::string& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

TEST(MowraClient, EachKindOfReplyHasItsStatusAndMessage) {
    struct Case {
        const char* what;
        std::string reply;
        // 0 for an answer, 3 for a refusal, 4 for a reply that is no usable answer, 1 for a
        // request that failed.
        int status;
        std::string out;
        // PORT stands for the server's port, known only at run time; "" means standard error
        // starts with no message.
        std::string firstErrorLine;
    };
    // The HTTP status and the word count together: REJ with 400 is a refusal (3), but REJ with 503
    // is no answer (4). The output line still shows the fields that were found, even when the
    // status is 4. Control bytes from the server must come out escaped, ESC as \x1B, in both the
    // output and the message.
    const Case cases[] = {
        {"an answer", Ok("SVCMD=[YMOVE]\nGAME={2,9}\nONLINE={4}\n"), 0,
         "state=ReplyParsed command=YMOVE game=2,9 online=4\n", ""},
        {"an answer over HTTP/1.1", "HTTP/1.1 200 OK\r\n\r\nSVCMD=[WPAIR]ONLINE={1}", 0,
         "state=ReplyParsed command=WPAIR game= online=1\n", ""},
        {"a refusal", Ok("SVCMD=[REJ]\nONLINE={0}\n"), 3, "state=ReplyParsed command=REJ game= online=0\n",
         "mowra-client: the server refused the request (REJ)"},
        // The game server's answer to a malformed query: a refusal, as the
        // game reads it.
        {"a 400 refusal", "HTTP/1.0 400 Bad Request\r\n\r\nSVCMD=[REJ]\nONLINE={0}\n", 3,
         "state=ReplyParsed command=REJ game= online=0\n",
         "mowra-client: the server refused the request as malformed (REJ, with \"HTTP/1.0 400 Bad Request\")"},
        {"a 400 page", "HTTP/1.1 400 Bad Request\r\n\r\nbad request\n", 4, "state=ReplyParsed command= game= online=\n",
         "mowra-client: the server answered \"HTTP/1.1 400 Bad Request\", not 200: no game-server answer"},
        {"a refusal with another status", "HTTP/1.0 503 Busy\r\n\r\nSVCMD=[REJ]\n", 4,
         "state=ReplyParsed command=REJ game= online=\n",
         "mowra-client: the server answered \"HTTP/1.0 503 Busy\", not 200: no game-server answer"},
        {"a 404 page", "HTTP/1.1 404 Not Found\r\n\r\n<html>nothing here</html>", 4,
         "state=ReplyParsed command= game= online=\n",
         "mowra-client: the server answered \"HTTP/1.1 404 Not Found\", not 200: no game-server answer"},
        {"no HTTP", "hello there\r\n", 4, "state=ReplyParsed command= game= online=\n",
         "mowra-client: the reply is not HTTP: it starts with \"hello there\""},
        {"no word", Ok("nothing to say\n"), 4, "state=ReplyParsed command= game= online=\n",
         "mowra-client: the reply carries no server word (SVCMD=[...])"},
        {"an unknown word", Ok("SVCMD=[MAYBE]\n"), 4, "state=ReplyParsed command=MAYBE game= online=\n",
         "mowra-client: the server's word 'MAYBE' is none of ACK, REJ, WPAIR, YMOVE, POFF, GOVER"},
        {"terminal controls in the word", Ok("SVCMD=[\x1b[31mRED\x07]\nONLINE={\x1b[2J}\n"), 4,
         "state=ReplyParsed command=\\x1B[31mRED\\x07 game= online=\\x1B[2J\n",
         "mowra-client: the server's word '\\x1B[31mRED\\x07' is none of ACK, REJ, WPAIR, YMOVE, POFF, GOVER"},
        {"closed without a byte", "", 1, "state=ReplyFailed command= game= online=\n",
         "mowra-client: the request to 127.0.0.1:PORT failed: the server closed the connection without a reply"},
        {"a reply over the limit", Ok(std::string(70000, 'x')), 1, "state=ReplyFailed command= game= online=\n",
         "mowra-client: the request to 127.0.0.1:PORT failed: the reply is over 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server;
        ASSERT_GT(server.Port(), 0);
        // Serve must come first: RunTool returns only with the client's result, and the client
        // needs its reply to finish.
        server.Serve(c.reply);
        const std::string address = "127.0.0.1:" + std::to_string(server.Port());
        const tooltest::ToolRun run = tooltest::RunTool(MOWRA_CLIENT_PATH, {"--server", address, "ver=092"});
        std::string expectedError = c.firstErrorLine;
        if (const auto at = expectedError.find("PORT"); at != std::string::npos)
            expectedError.replace(at, 4, std::to_string(server.Port()));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.FirstErrorLine(), expectedError);
    }
}

// The client runs on the game's device: its port map routes the request,
// and a bad device setting is refused at once.
TEST(MowraClient, TheDeviceSettingsApply) {
    CannedServer server;
    ASSERT_GT(server.Port(), 0);
    server.Serve(Ok("SVCMD=[ACK]\nONLINE={1}\n"));
    // The map reads FROM=TO: the client is told port 1, and only the map can bring it to this
    // server, so the ACK proves the routing. Going through env sets the variable for the client
    // alone, not for the test process.
    const tooltest::ToolRun routed =
        tooltest::RunTool("/usr/bin/env", {"MOWRA_NET_MAP=127.0.0.1:1=127.0.0.1:" + std::to_string(server.Port()),
                                           MOWRA_CLIENT_PATH, "--server", "127.0.0.1:1", "ver=092"});
    EXPECT_EQ(routed.status, 0) << routed.err;
    EXPECT_EQ(routed.out, "state=ReplyParsed command=ACK game= online=1\n");

    // The bad value is the only thing wrong with this command line. The whole of standard error is
    // compared, so a second line, such as a pointer to the help, would fail the test.
    const tooltest::ToolRun refused =
        tooltest::RunTool("/usr/bin/env", {"MOWRA_CONNECT_TIMEOUT_MS=soon", MOWRA_CLIENT_PATH, "ver=092"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "mowra-client: MOWRA_CONNECT_TIMEOUT_MS (ms): expected a whole number from 1 to 600000, got 'soon'\n");
    EXPECT_EQ(refused.out, "");
}

TEST(MowraClient, NoServerIsAFailedRequest) {
    // A port that was free a moment ago: bound, never listened on, closed.
    int port = 0;
    {
        // Serve is not called, so there is no thread to join and the probe's destructor frees the
        // port at the end of this block.
        CannedServer probe;
        port = probe.Port();
    }
    ASSERT_GT(port, 0);
    const tooltest::ToolRun run =
        tooltest::RunTool(MOWRA_CLIENT_PATH, {"--server", "127.0.0.1:" + std::to_string(port), "ver=092"});
    // The same status as a connection closed without a byte; the message tells the two apart.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "state=ReplyFailed command= game= online=\n");
    EXPECT_EQ(run.FirstErrorLine(), "mowra-client: the request to 127.0.0.1:" + std::to_string(port) +
                                        " failed: no connection (nothing listens there, or it cannot be reached)");
}

}  // namespace

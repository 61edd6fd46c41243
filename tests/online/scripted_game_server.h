// A scripted game server for the protocol tests, on the transport tests'
// loopback server. Answers are queued with the part of the query they are
// for ("ver=092", "&reg", "&wait", "&move=9" ...) and taken in order by the
// first request whose query holds that part. A request that finds no answer
// is held open, like a long poll, until one is queued for it, the client
// abandons it or the server stops. The server reads one request at a time:
// to answer a held request, wait until the server has read it
// (WaitForQueries) before queuing its answer.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tests/transport/script_server.h"

namespace online_test {

class ScriptedGameServer {
public:
    // An answer body that makes the server close without sending a byte.
    static const std::string kCloseSilently;

    ScriptedGameServer();
    ~ScriptedGameServer();

    void Answer(const std::string& queryPart, const std::string& body);
    std::uint16_t Port() const { return server_.Port(); }
    // The queries of the requests read so far, in order.
    std::vector<std::string> Queries() const;
    // Waits (a few seconds at most) until `count` requests have been read.
    bool WaitForQueries(std::size_t count) const;

private:
    void Serve(transport_test::Connection& connection);
    bool TakeAnswer(const std::string& query, std::string& body);
    void PutBack(const std::string& query, const std::string& body);

    struct Queued {
        std::string queryPart;
        std::string body;
    };
    mutable std::mutex mutex_;
    std::deque<Queued> answers_;
    std::vector<std::string> queries_;
    std::atomic<bool> stopping_{false};
    transport_test::ScriptServer server_;  // last: stops first
};

// The query of a request text: what lies between "index.php?" and " HTTP/1.0".
std::string QueryOf(const std::string& request);

}  // namespace online_test

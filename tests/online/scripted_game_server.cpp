/*
 * Plays the server's side of a conversation from a queue of prepared answers. Each request's query
 * is recorded, then matched against the queue; without a match the request is held and the queue
 * is tried again until an answer, a closed connection, the stop flag or a time limit ends the
 * wait. Tests queue answers and read the recorded queries while requests are served, so one mutex
 * guards both lists.
 */
#include "tests/online/scripted_game_server.h"

#include <chrono>
#include <thread>

#include "tests/support/wait_until.h"

namespace online_test {

using namespace std::chrono_literals;

const std::string ScriptedGameServer::kCloseSilently = "\x01close";

std::string QueryOf(const std::string& request) {
    const std::string head = "GET /mowra/index.php?";
    if (request.compare(0, head.size(), head) != 0) return {};
    // For "GET /mowra/index.php?ver=092 HTTP/1.0" the head is 21 characters and the end is found
    // at 28, which leaves "ver=092".
    const std::size_t end = request.find(" HTTP/1.0", head.size());
    if (end == std::string::npos) return {};
    return request.substr(head.size(), end - head.size());
}

ScriptedGameServer::ScriptedGameServer() : server_([this](transport_test::Connection& c, int) { Serve(c); }) {}

// Set before the members are destroyed, so a held request leaves its loop while server_ shuts
// down.
ScriptedGameServer::~ScriptedGameServer() { stopping_ = true; }

void ScriptedGameServer::Answer(const std::string& queryPart, const std::string& body) {
    std::lock_guard lock(mutex_);
    answers_.push_back({queryPart, body});
}

std::vector<std::string> ScriptedGameServer::Queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

bool ScriptedGameServer::WaitForQueries(std::size_t count) const {
    return mowra_test::WaitUntil([&] { return Queries().size() >= count; }, 5s);
}

bool ScriptedGameServer::TakeAnswer(const std::string& query, std::string& body) {
    std::lock_guard lock(mutex_);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (query.find(it->queryPart) != std::string::npos) {
            body = it->body;
            answers_.erase(it);
            return true;
        }
    }
    return false;
}

// Goes to the front, under the full query, so that only a request containing that whole query can
// take it.
void ScriptedGameServer::PutBack(const std::string& query, const std::string& body) {
    std::lock_guard lock(mutex_);
    answers_.push_front({query, body});
}

void ScriptedGameServer::Serve(transport_test::Connection& c) {
    const std::string query = QueryOf(c.ReadRequest());
    {
        std::lock_guard lock(mutex_);
        queries_.push_back(query);
    }
    std::string body;
    if (!TakeAnswer(query, body)) {
        // Held like a long poll until an answer comes, the client gives the
        // request up or the server stops (a bounded wait all the same).
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // The 5 ms wait for a close also paces the loop.
            if (stopping_ || std::chrono::steady_clock::now() > deadline || c.WaitForPeerClose(5ms)) return;
            if (!TakeAnswer(query, body)) continue;
            // Abandoned meanwhile: the answer is for the request that replaced this one.
            if (c.WaitForPeerClose(0ms)) {
                PutBack(query, body);
                return;
            }
            break;
        }
    }
    if (body == kCloseSilently) return;
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body);
}

}  // namespace online_test

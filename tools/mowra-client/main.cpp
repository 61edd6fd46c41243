// mowra-client [--server ADDR:PORT] QUERY
// Performs one game-server request through the game's own transport and
// prints what the game would read from the reply; the exit status tells a
// script how it went (see kHelp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <optional>
#include <thread>

#include "Web/IPMANAGER/tcptransport/tcp_transport.h"
#include "platform/device.h"
#include "platform/settings.h"
#include "platform/winsock/endpoint_text.h"
#include "tools/common/command_line.h"
#include "tools/mowra-client/reply_check.h"

namespace {

using mowra::client_tool::JudgeReply;
using mowra::client_tool::Outcome;
using mowra::client_tool::Printable;
using mowra::tool::kExitFailure;
using mowra::tool::kExitOk;

constexpr char kProgram[] = "mowra-client";
constexpr int kExitRefused = 3;
constexpr int kExitNotAnAnswer = 4;
// The help text spells out 30 s by hand, and main prints count() with an "s" behind it. A new
// value has to be carried into the help, and a new unit into the message as well.
constexpr auto kReplyTimeout = std::chrono::seconds(30);

// Built at run time because the default server is joined in from the Transport constants; the
// rest, limits included, is fixed text.
std::string HelpText() {
    const std::string server = std::string(Transport::ServerAddress) + ":" + std::to_string(Transport::ServerPort);
    return "usage: mowra-client [--server ADDR:PORT] QUERY\n"
           "       mowra-client --help | --version\n"
           "\n"
           "Sends one game-server request through the game's own transport (an HTTP/1.0\n"
           "GET of /mowra/index.php?QUERY on a fresh connection) and prints what the game\n"
           "reads from the reply, one line:\n"
           "  state=ReplyParsed command=WORD game=n,n,... online=N\n"
           "\n"
           "  --server ADDR:PORT  the game server, a dotted IPv4 address and a port\n"
           "                      (default " +
           server +
           ", this build's)\n"
           "\n"
           "Queries, as the game sends them (N is the player's number):\n"
           "  ver=092                version check\n"
           "  user=ZELQ_N&reg        register for a game\n"
           "  user=ZELQ_N&wait       ask for news (the server holds it until there is some)\n"
           "  user=ZELQ_N&move=P     play pit P, numbered as the first mover sees the board:\n"
           "                         0-5 for the first mover, 7-12 for the other player\n"
           "  user=ZELQ_N&unreg      leave\n"
           "\n"
           "The server's words (command=):\n"
           "  ACK    accepted: the version, the registration, the move; while playing,\n"
           "         the partner is to move\n"
           "  REJ    refused\n"
           "  WPAIR  still waiting for a partner\n"
           "  YMOVE  your move (game= lists every move of the game so far)\n"
           "  POFF   the partner has gone\n"
           "  GOVER  the game is over\n"
           "\n"
           "Exit status:\n"
           "  0  the server answered (HTTP 200) with a word other than REJ\n"
           "  1  the request failed: no connection, no reply, a reply over 64 KiB, or none\n"
           "     within 30 s\n"
           "  2  the command line is wrong, or a device setting (MOWRA_*)\n"
           "  3  the server refused the request: REJ (with HTTP 200, or 400 for a\n"
           "     malformed query)\n"
           "  4  the reply is no game-server answer: not HTTP, another status, or no\n"
           "     known word\n";
}

// Hands back the status of RefuseCommandLine, so a caller can print the message and leave in a
// single return statement.
int Refuse(const std::string& message) { return mowra::tool::RefuseCommandLine(kProgram, message); }

// main prints this name after a timeout too, when the state can be one of the unfinished ones, so
// the names cover more than the two final states. A value outside the list still gets a word, and
// the output line keeps its shape.
const char* StateName(int state) {
    switch (state) {
        case Transport::ReplyRequesting: return "ReplyRequesting";
        case Transport::ReplySent: return "ReplySent";
        case Transport::ReplyReceiving: return "ReplyReceiving";
        case Transport::ReplyParsed: return "ReplyParsed";
        case Transport::ReplyIdle: return "ReplyIdle";
        case Transport::ReplyFailed: return "ReplyFailed";
        default: return "unknown";
    }
}

// "a.b.c.d:port" with a port of 1..65535: strictly four dotted numbers
// 0..255, as the transport itself would quietly turn anything else into 0.0.0.0.
bool ParseServer(const std::string& text, std::string& address, int& port) {
    // The two outputs are written only after the whole text has parsed. On false, address and port
    // keep what they held before.
    const std::optional<mowra::net::Ipv4Endpoint> endpoint = mowra::net::ParseIpv4Endpoint(text);
    if (!endpoint) return false;
    address = endpoint->AddressText();
    port = endpoint->port;
    return true;
}

// Starts out pointing at the build's own server, so a command line without --server needs no
// further step. The query has no such default, and ParseCommandLine insists on one.
struct Request {
    std::string address = Transport::ServerAddress;
    int port = Transport::ServerPort;
    std::string query;
};

// Returns nothing when the command line asks for a request (filled in), else
// the status to exit with.
std::optional<int> ParseCommandLine(int argc, char** argv, Request& request) {
    // A flag of its own rather than a test for an empty query: an empty word on the command line
    // counts as a QUERY given, and a second word after it is still refused.
    bool haveQuery = false;
    // Words are handled strictly from left to right. "ver=092 --help" prints the help, while
    // "--foo --help" is refused before --help is reached; of two --server options the later one
    // holds.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(HelpText().c_str(), stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            mowra::tool::PrintVersion(kProgram);
            return kExitOk;
        }
        if (arg == "--server" || arg.rfind("--server=", 0) == 0) {
            std::string value;
            if (arg == "--server") {
                // Without this test the next step would build a string from argv[argc], which is a
                // null pointer.
                if (i + 1 >= argc) return Refuse("--server needs ADDR:PORT");
                // Takes the next word whatever it looks like and moves the loop past it, so
                // "--server --help" hands "--help" to ParseServer instead of printing the help.
                value = argv[++i];
            } else {
                value = arg.substr(9);
            }
            if (!ParseServer(value, request.address, request.port))
                return Refuse("--server wants ADDR:PORT with a dotted IPv4 address and a port 1-65535, not '" + value +
                              "'");
            continue;
        }
        // A query never starts with '-': whatever does is an option we do not know.
        if (!arg.empty() && arg[0] == '-') return Refuse("unknown option '" + arg + "'");
        if (haveQuery) return Refuse("one QUERY at a time: '" + request.query + "', then '" + arg + "'");
        request.query = arg;
        haveQuery = true;
    }
    if (!haveQuery) return Refuse("no QUERY given, e.g. mowra-client ver=092");
    return std::nullopt;
}

// What went wrong with a failed request, in a few words.
std::string FailureText(int failure) {
    using T = Transport::TTCPtransport;
    switch (failure) {
        case T::FailureQueryTooLong: return "the query is too long for the game's request";
        case T::FailureNoConnection: return "no connection (nothing listens there, or it cannot be reached)";
        case T::FailureConnectionLost: return "the connection broke before a whole reply came";
        case T::FailureNoReply: return "the server closed the connection without a reply";
        // The figure comes from the transport's own constant, while the help text says 64 KiB in
        // fixed words; a new limit has to be changed there too.
        case T::FailureReplyTooLong: return "the reply is over " + std::to_string(T::kReplyLimit) + " bytes";
        default: return "no reply";
    }
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    // The command line is settled before the device is touched, so --help, --version and a refusal
    // work whatever the MOWRA_* settings hold and open no socket.
    if (const std::optional<int> status = ParseCommandLine(argc, argv, request)) return *status;
    // The device the game's transport runs on, with the game's settings
    // (MOWRA_NET_MAP, MOWRA_CONNECT_TIMEOUT_MS, MOWRA_NO_SOCKETS ...).
    std::optional<mowra::device::Settings> device = mowra::platform::ReadSettings(kProgram);
    // A bad setting counts as a usage error, status 2, and not as a failed request, status 1. A
    // script can thus tell a wrong setup from a server that does not answer.
    if (!device) return mowra::tool::kExitUsage;
    // Only an undecided video setting becomes headless; one that was chosen explicitly is kept.
    // This has to happen before Start, which is given the settings.
    if (device->video == mowra::device::Video::Auto) device->video = mowra::device::Video::Headless;
    mowra::device::Start(*device);

    WSADATA data;
    // Has to succeed before the transport is asked for anything, since Winsock calls need a
    // successful WSAStartup first. On an error no result line is printed, only the message.
    if (const int error = WSAStartup(MAKEWORD(1, 1), &data); error != 0) {
        std::fprintf(stderr, "mowra-client: sockets are not available on this device (error %d)\n", error);
        return kExitFailure;
    }

    Transport::TTCPtransport& transport = theTransport;
    // The server is set before Request so that the request goes to the address from the command
    // line. Request's own result is not looked at here: success and failure both show up in
    // GetReplyState, which the loop below polls.
    transport.SetServer(request.address, request.port, Transport::ServerHostName);
    transport.Request(request.query);

    // The steady clock does not jump when the system time is set, so the wait cannot be cut short
    // or drawn out that way.
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    int state = transport.GetReplyState();
    // Ends on one of the two final states or at the deadline. The state is read again after each
    // sleep, before the clock is tested, so a reply completed during the last sleep still counts.
    // Everything below works from this copy: a reply that finishes later is reported as a timeout
    // throughout, never half one way and half the other.
    while (state != Transport::ReplyParsed && state != Transport::ReplyFailed &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state = transport.GetReplyState();
    }

    // The reply's fields are read only in state ReplyParsed. Otherwise they stay empty and the
    // line still has its four fields, as in "state=ReplyFailed command= game= online=", so a
    // script can parse it the same way each time.
    std::string game;
    if (state == Transport::ReplyParsed) {
        for (std::size_t i = 0; i < transport.gameValues.size(); ++i) {
            // The comma goes before each value but the first, so the values 3 and 8 give "3,8" and
            // an empty list gives nothing.
            if (i > 0) game += ',';
            game += std::to_string(transport.gameValues[i]);
        }
    }
    const std::string command = state == Transport::ReplyParsed ? transport.GetCommand() : "";
    const std::string online = state == Transport::ReplyParsed ? transport.online : "";
    // The words come from the network: nothing in them may steer the terminal.
    std::printf("state=%s command=%s game=%s online=%s\n", StateName(state), Printable(command).c_str(), game.c_str(),
                Printable(online).c_str());
    // Pushes the result line out ahead of any explanation on standard error, so the two keep their
    // order when both go to one file or pipe.
    std::fflush(stdout);
    // Returning runs the static destructors while the manager thread still
    // runs, as the game's exit(0) does.
    if (state == Transport::ReplyParsed) {
        // The raw word is passed on, not its printable form: JudgeReply compares it with the known
        // words and escapes it itself when it quotes it in a message.
        const auto verdict = JudgeReply(transport.reply, command);
        // Leaves before the message is printed, because problem is empty for an answered request.
        if (verdict.outcome == Outcome::Answered) return kExitOk;
        std::fprintf(stderr, "mowra-client: %s\n", verdict.problem.c_str());
        return verdict.outcome == Outcome::Refused ? kExitRefused : kExitNotAnAnswer;
    }

    if (state == Transport::ReplyFailed) {
        std::fprintf(stderr, "mowra-client: the request to %s:%d failed: %s\n", request.address.c_str(), request.port,
                     FailureText(transport.failure.load()).c_str());
    } else {
        // The cast fits the argument to %lld, as the integer type behind count() differs between
        // standard libraries.
        std::fprintf(stderr, "mowra-client: no complete reply from %s:%d within %lld s\n", request.address.c_str(),
                     request.port, static_cast<long long>(kReplyTimeout.count()));
    }
    return kExitFailure;
}

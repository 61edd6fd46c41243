/*
 * Turns the command line into a checked ServerOptions, or into a request to print the help or
 * version text, or into an error phrase that names the option at fault. One pass over the
 * arguments starts from the struct's defaults and overwrites a field when its option appears;
 * small helpers check a value and write the field only when it is valid. Rules that tie two
 * options together run after the pass, when both values are final. Reading stops at the first
 * error, so a caller never receives half-read options. Nothing is opened or connected here:
 * addresses, paths and store settings are only checked and noted.
 */
#include "server/options.h"

#include "server/redis_connection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "base/whole_number.h"
#include "mowra_config.h"
#include "platform/winsock/endpoint_text.h"

namespace mowra::server {
namespace {

// The longest duration an option accepts, itself included: 3600 passes, 3600.1 is refused. It
// applies to every option read by ParseSeconds.
constexpr double kMaxSeconds = 3600.0;
// Shared ceiling for the counting options. It fits std::size_t and is exact as a double, so the
// casts after count() lose nothing.
constexpr std::int64_t kMaxLimit = 1'000'000;
// The search keeps one record per level; deeper settings would only be clamped.
constexpr int kMaxBotDepth = 13;

// Reads a decimal number of seconds into whole milliseconds: "2.5" gives 2500. On failure out
// keeps its old value, so a default is never half overwritten. allowZero is for options where 0 is
// a setting of its own, such as "never" or "no limit".
bool ParseSeconds(std::string_view text, bool allowZero, Millis& out) {
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    const double seconds = std::strtod(copy.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "5s" and "abc". strtod also
    // accepts "inf" and "nan", hence the isfinite test; a NaN would slip through the range
    // comparisons below, as each of them is false for it.
    if (copy.empty() || errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(seconds)) return false;
    if (seconds < 0 || seconds > kMaxSeconds || (!allowZero && seconds == 0)) return false;
    const auto ms = static_cast<long long>(std::llround(seconds * 1000.0));
    // Tested again after rounding: 0.0004 seconds is more than 0 but rounds to 0 ms, which would
    // mean zero to an option that does not allow it.
    if (!allowZero && ms == 0) return false;
    out = Millis(ms);
    return true;
}

// Splits the text into host and port and accepts the host only as a numeric address. make_address
// looks up no names, so "localhost:8080" is refused. Both fields are written after the last check,
// so a refused value leaves the options as they were.
bool ParseListen(std::string_view text, ServerOptions& options) {
    std::string_view host;
    const std::optional<std::uint16_t> port = mowra::net::SplitHostPort(text, 0, host);  // 0: any free port
    if (!port) return false;
    // Brackets set an IPv6 host apart from its port but are not part of the address: "[::1]"
    // becomes "::1", which is what make_address reads.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(host), ec);
    if (ec) return false;
    options.address = std::string(host);
    options.port = *port;
    return true;
}

// Only asks whether the text can be used. The parsed address is dropped, and the options keep the
// text itself.
bool IsStoreSetting(std::string_view text) {
    RedisAddress address;
    return text == "memory" || ParseRedisUrl(text, address);
}

// Accepts 1 to 64 characters. The ranges are spelled out instead of using isalnum, so the answer
// does not depend on the locale and bytes outside ASCII are refused.
bool IsRedisUserName(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

}  // namespace

// The defaults and bounds in this text are written by hand. Change them together with the
// initialisers in ServerOptions and LobbyOptions and with kMaxBotDepth, or the help will disagree
// with the program.
std::string UsageText() {
    return "usage: mowra-server [options]\n"
           "\n"
           "The Mowra game server: pairs players, checks their moves and relays them.\n"
           "\n"
           "  --listen ADDR:PORT         address to listen on (default 0.0.0.0:80; [::1]:8080 for IPv6)\n"
           "  --hold SECONDS             longest a '&wait' is held without news (default 5)\n"
           "  --silence SECONDS          drop a player silent this long (default 30)\n"
           "  --turn-limit SECONDS       a player to move who has not moved for this long loses\n"
           "                             the game; its partner sees it left (default 180; 0: none)\n"
           "  --request-timeout SECONDS  close a connection whose request is not complete, or\n"
           "                             whose client takes no byte of its answer, for this\n"
           "                             long (default 5)\n"
           "  --max-players N            registered players at most (default 4096)\n"
           "  --max-connections N        open connections at most (default 4096)\n"
           "  --connections-per-address N\n"
           "                             open connections from one client address at most\n"
           "                             (default 64; an IPv6 client's address is its /64)\n"
           "  --players-per-address N    players registered from one address at most (default 8)\n"
           "  --registrations-per-second N\n"
           "                             registrations one address may make a second (default 2)\n"
           "  --registration-burst N     and in a row before that rate applies (default 4)\n"

           "  --bot-after SECONDS        give a player waiting this long a computer partner\n"
           "                             (default 0: never)\n"
           "  --bot-depth N              search depth of the computer partner, 1-13 (default 3)\n"
           "  --bot-lease SECONDS        a computer turn not played this long after a process\n"
           "                             took it is taken over by another (default 15)\n"
           "  --prompt-window SECONDS    a second mover polling again this soon after an ACK\n"
           "                             shows that it has its pairing answer (default 2);\n"
           "                             with --hold it must stay under the client's 10 s tick\n"
           "  --log-rate N               log lines that clients' requests bring about, at most\n"
           "                             N a second, the rest counted (default 10; 0: all)\n"
           "  --store memory|redis://HOST:PORT[/DB]\n"
           "                             where players and games live (default memory); with\n"
           "                             Redis, any number of processes serve the same games\n"
           "  --store-password-file FILE the Redis password, on the first line of FILE (else\n"
           "                             from MOWRA_REDIS_PASSWORD); never on the command line\n"
           "  --store-user NAME          the Redis user (ACL) the password belongs to\n"
           "  --trust-proxy              behind a load balancer (deploy/nginx-mowra.conf): take\n"
           "                             the client's address from X-Real-IP and the order of\n"
           "                             its requests from X-Mowra-Order, when the balancer\n"
           "                             sent them: a connection from 127.0.0.1 or ::1\n"
           "  --balancer ADDR            also trust those headers from ADDR (a balancer on\n"
           "                             another machine; may be given more than once)\n"
           "  --web DIR                  also serve the browser build in DIR (its page, module\n"
           "                             and packs) and its WebSocket bridge at /mowra/bridge\n"
           "  --move-answer-delay SECONDS\n"
           "                             for tests: answer a move this long after it was\n"
           "                             stored (default 0)\n"
           "  --help                     show this text\n"
           "  --version                  show the version\n"
           "\n"
           "GET /status answers players online, games running and requests served.\n"
           "\n"
           "Exit status: 0 when stopped by SIGINT or SIGTERM; 1 when it cannot listen or\n"
           "cannot use its store (unreachable, a password refused, a Redis that would evict);\n"
           "2 for a command line it cannot use.\n";
}

// The parts are joined as adjacent literals, so MOWRA_VERSION has to be a string literal macro.
std::string VersionText() { return "mowra-server v" MOWRA_VERSION "\n"; }

// Options may come in any order. When one is repeated the last value wins, except for --balancer,
// which adds to a list.
Result<ParsedOptions> ParseOptions(int argc, const char* const* argv) {
    // An option with a value needs an entry here and a branch in the chain below. Without the
    // entry it is reported as unknown; without the branch its value would be consumed and ignored.
    static constexpr std::string_view kWithValue[] = {
        "--listen",
        "--hold",
        "--silence",
        "--request-timeout",
        "--bot-after",
        "--bot-depth",
        "--max-players",
        "--max-connections",
        "--prompt-window",
        "--store",
        "--web",
        "--store-password-file",
        "--store-user",
        "--log-rate",
        "--turn-limit",
        "--move-answer-delay",
        "--connections-per-address",
        "--players-per-address",
        "--registrations-per-second",
        "--registration-burst",
        "--balancer",
        "--bot-lease",
    };
    ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Returns at once, before later arguments are read and before the combined checks at the
        // end: "--hold 9 --help" prints the help although 9 does not fit the default prompt
        // window.
        if (name == "--help" || name == "-h") return ParsedOptions{ShowHelp{}};
        if (name == "--version") return ParsedOptions{ShowVersion{}};
        // Takes no value, so it is handled before the table lookup and the step that consumes the
        // next argument.
        if (name == "--trust-proxy") {
            options.trustProxy = true;
            continue;
        }
        // The empty test comes first because front() on an empty string_view is undefined.
        if (name.empty() || name.front() != '-') return Error{"unexpected argument '" + std::string(name) + "'"};
        // The whole argument is compared, so a value must be an argument of its own: "--hold=5" is
        // an unknown option.
        if (std::find(std::begin(kWithValue), std::end(kWithValue), name) == std::end(kWithValue))
            return Error{"unknown option '" + std::string(name) + "'"};
        // The next argument is taken as the value whatever it looks like: "--hold --silence"
        // complains about the value '--silence' for --hold.
        if (i + 1 >= argc) return Error{"option " + std::string(name) + " needs a value"};
        const std::string_view value = argv[++i];
        // Quotes the value in its message, so it must not be used for a value that may be secret.
        auto bad = [&](const char* what) {
            return Error{"bad value '" + std::string(value) + "' for " + std::string(name) + ": " + what};
        };
        // A whole number within bounds, or the option's name before what is wrong.
        auto count = [&](std::int64_t low, std::int64_t high) -> Result<std::int64_t> {
            Result<std::int64_t> n = ParseWholeNumber(value, low, high);
            if (!n) return WithContext(std::string(name), std::move(n).Failure());
            return n;
        };
        if (name == "--listen") {
            if (!ParseListen(value, options)) return bad("expected ADDR:PORT, e.g. 127.0.0.1:8080");
        } else if (name == "--hold") {
            if (!ParseSeconds(value, false, options.lobby.hold)) return bad("expected seconds, more than 0");
        } else if (name == "--silence") {
            if (!ParseSeconds(value, false, options.lobby.silence)) return bad("expected seconds, more than 0");
        } else if (name == "--request-timeout") {
            if (!ParseSeconds(value, false, options.requestTimeout)) return bad("expected seconds, more than 0");
        } else if (name == "--bot-after") {
            // Zero is allowed here, as for --turn-limit and --move-answer-delay, because it
            // switches the feature off.
            if (!ParseSeconds(value, true, options.lobby.botAfter)) return bad("expected seconds, 0 for never");
        } else if (name == "--max-players") {
            // The lower bound of 1 also means that no negative number reaches the cast to an
            // unsigned type.
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.lobby.maxPlayers = static_cast<std::size_t>(n);
        } else if (name == "--max-connections") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.maxConnections = static_cast<std::size_t>(n);
        } else if (name == "--connections-per-address") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.addressLimits.connectionsPerAddress = static_cast<std::size_t>(n);
        } else if (name == "--players-per-address") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.addressLimits.playersPerAddress = static_cast<std::size_t>(n);
        } else if (name == "--registrations-per-second") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.addressLimits.registrationsPerSecond = static_cast<double>(n);
        } else if (name == "--registration-burst") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxLimit));
            options.addressLimits.registrationBurst = static_cast<std::size_t>(n);
        } else if (name == "--bot-lease") {
            if (!ParseSeconds(value, false, options.lobby.botLease)) return bad("expected seconds, more than 0");
        } else if (name == "--turn-limit") {
            if (!ParseSeconds(value, true, options.lobby.turnLimit)) return bad("expected seconds, 0 for no limit");
        } else if (name == "--log-rate") {
            // Zero is let through because it stands for logging all lines; the upper bound fits an
            // int.
            MOWRA_TRY(const std::int64_t n, count(0, 100000));
            options.lobby.clientLinesPerSecond = static_cast<int>(n);
        } else if (name == "--bot-depth") {
            MOWRA_TRY(const std::int64_t n, count(1, kMaxBotDepth));
            options.botDepth = static_cast<int>(n);
        } else if (name == "--store") {
            // The value is not repeated: it may hold a password.
            if (value.find('@') != std::string_view::npos)
                return Error{
                    "--store: no password in the address (a command line is anyone's to read): put "
                    "it in a file for --store-password-file, or in MOWRA_REDIS_PASSWORD"};
            // Has to stay after the '@' test, since bad() repeats the value.
            if (!IsStoreSetting(value)) return bad("expected memory or redis://HOST:PORT[/DB]");
            options.store = std::string(value);
        } else if (name == "--store-password-file") {
            std::error_code ec;
            // The error_code overload makes a missing path count as "not a file" instead of
            // throwing. Directories and pipes are refused too. The content is not read here.
            if (!std::filesystem::is_regular_file(value, ec)) return bad("expected a file holding the Redis password");
            options.storePasswordFile = std::string(value);
        } else if (name == "--store-user") {
            if (!IsRedisUserName(value)) return bad("expected a Redis user name (letters, digits, '-', '_', '.')");
            options.storeUser = std::string(value);
        } else if (name == "--balancer") {
            boost::system::error_code ec;
            const boost::asio::ip::address balancer = boost::asio::ip::make_address(std::string(value), ec);
            if (ec) return bad("expected the balancer's IP address");
            // Stored as the parser prints it, so different spellings end as one text:
            // "0:0:0:0:0:0:0:1" is kept as "::1".
            options.balancers.push_back(balancer.to_string());
        } else if (name == "--web") {
            std::error_code ec;
            if (!std::filesystem::is_directory(value, ec)) return bad("expected a folder holding the browser build");
            // Made absolute with links resolved, so a relative DIR stays tied to the directory the
            // server was started in.
            options.webRoot = std::filesystem::canonical(value, ec).string();
        } else if (name == "--move-answer-delay") {
            if (!ParseSeconds(value, true, options.lobby.moveAnswerDelay)) return bad("expected seconds, 0 for none");
        } else if (name == "--prompt-window") {
            if (!ParseSeconds(value, false, options.lobby.promptWindow)) return bad("expected seconds, more than 0");
        }
    }
    // Checked after the loop because --store may follow the options that depend on it. An explicit
    // "--store memory" counts the same as the default.
    if ((!options.storePasswordFile.empty() || !options.storeUser.empty()) && options.store == "memory")
        return Error{"--store-password-file and --store-user go with --store redis://HOST:PORT[/DB]"};
    // Defaults take part as well: "--silence 4" alone is refused, because the default hold is 5
    // seconds. Equal values are refused too.
    if (options.lobby.hold >= options.lobby.silence)
        return Error{"--hold must be shorter than --silence, or held players would be dropped"};
    // The defaults give 5 + 2 = 7 seconds, under the tick of 10. With the default window, "--hold
    // 8" reaches exactly 10 and is refused, while 7.9 passes.
    if (options.lobby.hold + options.lobby.promptWindow >= kClientTick)
        return Error{
            "--hold plus --prompt-window must stay under the client's 10-second tick, or a client "
            "repeating lost polls could pass for one that has its pairing answer"};
    return ParsedOptions{options};
}

}  // namespace mowra::server

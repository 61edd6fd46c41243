/*
 * Pins down the text formats the server reads and writes: the client's query, the request head,
 * the reply body, the HTTP response and the records in a shared store. The parsers get tables of
 * good and broken input, and broken input has to come back as Malformed or as an empty optional.
 * The response writer is measured against Beast's serializer. Records are encoded, decoded and
 * encoded again, and the two texts are compared, so the record types need no equality of their
 * own.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include "server/query.h"
#include "server/reply.h"
#include "server/request.h"
#include "server/response_head.h"
#include "server/store_records.h"

namespace mowra::server {
namespace {

// For a Malformed row only the kind is compared, and move counts only in a Move row; elsewhere
// these members are fillers.
struct QueryCase {
    const char* text;
    QueryKind kind;
    const char* user;
    int move;
};

TEST(QueryParser, ReadsWhatTheClientWritesAndNothingElse) {
    // Neighbouring rows mark the limits. A move may have nine digits but not ten, which keeps it
    // inside a 32-bit int, and a minus sign is read while a plus sign is not. Moves of -1 and
    // 999999999 are well-formed text; whether such a pit exists is left to the game rules, which
    // answer -1 with NotYourPit. Percent escapes are not decoded, so %0A in a name is refused for
    // its characters.
    const QueryCase cases[] = {
        {"ver=092", QueryKind::Version, "", 0},
        {"ver=091", QueryKind::Version, "", 0},
        {"ver=", QueryKind::Version, "", 0},
        {"user=ZELQ_123&reg", QueryKind::Register, "ZELQ_123", 0},
        {"user=ZELQ_123&wait", QueryKind::Wait, "ZELQ_123", 0},
        {"user=ZELQ_123&unreg", QueryKind::Unregister, "ZELQ_123", 0},
        {"user=ZELQ_7&move=9", QueryKind::Move, "ZELQ_7", 9},
        {"user=ZELQ_7&move=-1", QueryKind::Move, "ZELQ_7", -1},
        {"user=ZELQ_7&move=999999999", QueryKind::Move, "ZELQ_7", 999999999},
        // Not as the client writes it.
        {"", QueryKind::Malformed, "", 0},
        {"VER=092", QueryKind::Malformed, "", 0},
        {"ver=09 2", QueryKind::Malformed, "", 0},
        {"ver=0123456789abcdefg", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1", QueryKind::Malformed, "", 0},
        {"user=&reg", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&register", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&wait&reg", QueryKind::Malformed, "", 0},
        {"user=ZELQ 1&reg", QueryKind::Malformed, "", 0},
        {"user=ZELQ%0A1&reg", QueryKind::Malformed, "", 0},
        {"user=a\nb&reg", QueryKind::Malformed, "", 0},
        {"user=123456789012345678901234567890123&reg", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&move=", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&move=-", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&move=3x", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&move=+3", QueryKind::Malformed, "", 0},
        {"user=ZELQ_1&move=1234567890", QueryKind::Malformed, "", 0},
        {"reg&user=ZELQ_1", QueryKind::Malformed, "", 0},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Query query = ParseQuery(c.text);
        EXPECT_EQ(query.kind, c.kind);
        if (c.kind == QueryKind::Malformed) continue;
        EXPECT_EQ(query.user, c.user);
        if (c.kind == QueryKind::Move) {
            EXPECT_EQ(query.move, c.move);
        }
    }
    // The version stays text, with its leading zero. An old version still parses as a Version
    // query, so comparing it with the current one is left to the caller.
    EXPECT_EQ(ParseQuery("ver=091").version, "091");
    // The longest name accepted, exactly.
    EXPECT_EQ(ParseQuery("user=" + std::string(kMaxUserName, 'a') + "&wait").kind, QueryKind::Wait);
}

TEST(RequestHeadParser, AcceptsTheGameClientsExactRequest) {
    // Space before the line end, "HOST:" without a space: as the transport writes it.
    const std::string text =
        "GET /mowra/index.php?user=ZELQ_5&move=3 HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\n"
        "User-Agent: Mowra(v092)\r\n\r\n";
    const auto head = ParseRequestHead(text);
    // The optional is dereferenced below, so the test has to stop here if the head was refused.
    ASSERT_TRUE(head.has_value());
    EXPECT_TRUE(head->isGet);
    // The version is the major number times ten plus the minor one, as Beast counts it, so
    // HTTP/1.0 reads as 10.
    EXPECT_EQ(head->version, 10u);
    EXPECT_EQ(head->path, "/mowra/index.php");
    EXPECT_EQ(head->query, "user=ZELQ_5&move=3");
}

// What a balancer in front adds; anything not well formed is left out.
TEST(RequestHeadParser, ReadsTheBalancersAddressAndOrder) {
    struct Case {
        const char* fields;
        const char* address;
        std::uint64_t order;
    };
    // Field names match in any case. In the two-part form, 1767146587.123 becomes 1767146587123
    // milliseconds, which is shifted left by kOrderTieBits to make room for the connection count
    // below it. The count wraps: 1048577 is 2^20 + 1 and leaves 1. The fraction needs exactly
    // three digits, or the milliseconds would be misread. A plain number may go up to the largest
    // 64-bit value, and one more is left out.
    const Case cases[] = {
        {"", "", 0},
        {"X-Real-IP: 203.0.113.7\r\nX-Mowra-Order: 123456\r\n", "203.0.113.7", 123456},
        {"x-real-ip: 2001:db8::1\r\nx-mowra-order: 18446744073709551615\r\n", "2001:db8::1", UINT64_MAX},
        {"X-Real-IP: evil host\r\nX-Mowra-Order: 12a\r\n", "", 0},
        {"X-Real-IP: \r\nX-Mowra-Order: -5\r\n", "", 0},
        {"X-Mowra-Order: 18446744073709551616\r\n", "", 0},
        // nginx's "$msec $connection": the time above, the count below.
        {"X-Mowra-Order: 1767146587.123 42\r\n", "", (1767146587123ull << kOrderTieBits) | 42},
        {"X-Mowra-Order: 1767146587.124 1\r\n", "", (1767146587124ull << kOrderTieBits) | 1},
        {"X-Mowra-Order: 0.000 1048577\r\n", "", 1},  // the count modulo 2^20
        {"X-Mowra-Order: 1767146587 42\r\n", "", 0},
        {"X-Mowra-Order: 1767146587.12 42\r\n", "", 0},
        {"X-Mowra-Order: 1767146587.123 \r\n", "", 0},
        {"X-Mowra-Order: 1767146587.123 4x\r\n", "", 0},
        {"X-Mowra-Order: .123 42\r\n", "", 0},
        {"X-Mowra-Order: 99999999999999999.000 1\r\n", "", 0},  // would not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        const auto head =
            ParseRequestHead(std::string("GET /mowra/index.php?user=A&wait HTTP/1.0\r\n") + c.fields + "\r\n");
        // A bad field does not cost the request its head: the head still parses, with an empty
        // address or an order of 0, the same as when the field is absent.
        ASSERT_TRUE(head.has_value());
        EXPECT_EQ(head->realAddress, c.address);
        EXPECT_EQ(head->order, c.order);
    }
}

TEST(RequestHeadParser, WritesAddressesAsAsioDoes) {
    // The rows cover parts of one, two and three digits, both ends of the IPv4 range, and IPv6
    // with zeros shortened and with an IPv4 address inside.
    for (const char* text : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "203.0.113.7", "10.0.10.100", "::1",
                             "2001:db8::1", "::ffff:192.0.2.1", "fe80::1"}) {
        SCOPED_TRACE(text);
        const auto address = boost::asio::ip::make_address(text);
        EXPECT_EQ(AddressText(address), address.to_string());
    }
}

// A restarted balancer counts its connections from 1 again, but its clock
// goes on: a request taken after the restart stays newer than one before.
TEST(RequestHeadParser, AnOrderTakenAfterTheBalancerRestartedIsNewer) {
    auto order = [](const std::string& field) {
        return ParseRequestHead("GET /mowra/index.php?user=A&wait HTTP/1.0\r\nX-Mowra-Order: " + field + "\r\n\r\n")
            ->order;
    };
    // The count falls from 90000 to 1, but the time above it grows from 1767146587123 to
    // 1767146588002, and the higher bits decide the comparison.
    EXPECT_LT(order("1767146587.123 90000"), order("1767146588.002 1"));
    EXPECT_LT(order("1767146587.123 41"), order("1767146587.123 42")) << "the count breaks a tie";
}

TEST(RequestHeadParser, ReadsOtherClientsAndRefusesBrokenHeads) {
    struct Case {
        const char* text;
        bool ok;
        const char* path;
        const char* query;
        bool isGet;
    };
    // Only the first question mark splits the target, so /a?b?c has the query b?c. A POST is a
    // valid head with isGet false, which leaves refusing the method to the caller. Versions 1.0
    // and 1.1 are read while 2.0 is not, and a head without its closing empty line is refused.
    const Case cases[] = {
        {"GET /status HTTP/1.1\r\nHost: x\r\n\r\n", true, "/status", "", true},
        {"GET /mowra/index.php?ver=092 HTTP/1.1\r\n\r\n", true, "/mowra/index.php", "ver=092", true},
        {"GET /a?b?c HTTP/1.0\r\n\r\n", true, "/a", "b?c", true},
        {"POST /mowra/index.php?ver=092 HTTP/1.0\r\nContent-Length: 0\r\n\r\n", true, "/mowra/index.php", "ver=092",
         false},
        {"GET /x HTTP/2.0\r\n\r\n", false, "", "", false},
        {"GET /x HTTP/1.0 junk\r\n\r\n", false, "", "", false},
        {"GET /x\r\n\r\n", false, "", "", false},
        {"\r\n\r\n", false, "", "", false},
        {"GET /x HTTP/1.0\r\nNo colon here\r\n\r\n", false, "", "", false},
        {"GET /x HTTP/1.0\r\nHOST:a\r\n", false, "", "", false},  // head not complete
        {"G\x01T /x HTTP/1.0\r\n\r\n", false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto head = ParseRequestHead(c.text);
        ASSERT_EQ(head.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(head->path, c.path);
        EXPECT_EQ(head->query, c.query);
        EXPECT_EQ(head->isGet, c.isGet);
    }
    // A head beyond the limit is refused even when well formed.
    const std::string big = "GET /" + std::string(kMaxRequestHead, 'a') + " HTTP/1.0\r\n\r\n";
    // The path alone already fills the limit, so the rest of the request line carries the head
    // beyond it.
    EXPECT_FALSE(ParseRequestHead(big).has_value());
}

TEST(ReplyBody, CarriesWordMovesAndOnlineCount) {
    Reply reply;
    reply.word = Word::YMOVE;
    reply.game = {3, 10, 2};
    reply.online = 17;
    EXPECT_EQ(FormatReplyBody(reply), "SVCMD=[YMOVE]\nGAME={3,10,2}\nONLINE={17}\n");
    reply.word = Word::WPAIR;
    // The same Reply is used again, so the moves have to be cleared. An empty list still writes
    // its line, as GAME={}, and the reply keeps its three lines.
    reply.game.clear();
    reply.online = 0;
    EXPECT_EQ(FormatReplyBody(reply), "SVCMD=[WPAIR]\nGAME={}\nONLINE={0}\n");
    // Numbers no pit has, and the largest count, are written whole.
    reply.word = Word::GOVER;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign would be applied only after the literal has its type.
    reply.game = {0, 9, 10, 99, 100, -1, -2147483647 - 1, 2147483647};
    // How many digits SIZE_MAX has depends on the platform, so the expected text is built with
    // to_string.
    reply.online = SIZE_MAX;
    EXPECT_EQ(FormatReplyBody(reply), "SVCMD=[GOVER]\nGAME={0,9,10,99,100,-1,-2147483648,2147483647}\nONLINE={" +
                                          std::to_string(SIZE_MAX) + "}\n");
}

// The server writes its responses itself, in one buffer: the very bytes
// Beast's serializer wrote for the same message before.
TEST(HttpResponse, IsByteForByteWhatBeastWrites) {
    namespace http = boost::beast::http;
    struct Case {
        unsigned version;
        http::status status;
        const char* type;
        std::string body;
    };
    const Case cases[] = {
        {10, http::status::ok, "text/plain", "SVCMD=[YMOVE]\nGAME={2}\nONLINE={6}\n"},
        {11, http::status::ok, "application/json", "{\"players_online\":0}\n"},
        {10, http::status::bad_request, "text/plain", "bad request\n"},
        {11, http::status::method_not_allowed, "text/plain", "only GET\n"},
        {10, http::status::not_found, "text/plain", "not found\n"},
        {10, http::status::ok, "text/plain", std::string(5000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.status)) + " HTTP " + std::to_string(c.version));
        http::response<http::string_body> response(c.status, c.version);
        // Beast writes fields in the order they were set, so the order of these calls is part of
        // the expected bytes.
        response.set(http::field::server, "mowra-server");
        response.set(http::field::content_type, c.type);
        response.set(http::field::connection, "close");
        response.body() = c.body;
        // Has to follow the body, because it derives Content-Length from the body's size.
        response.prepare_payload();
        http::response_serializer<http::string_body> serializer(response);
        std::string beast;
        boost::beast::error_code ec;
        // The serializer hands out the message in pieces. Without the consume call it would offer
        // the same bytes again and the loop would not end.
        while (!serializer.is_done()) {
            serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
                beast += boost::beast::buffers_to_string(buffers);
                serializer.consume(boost::asio::buffer_size(buffers));
            });
            ASSERT_FALSE(ec);
        }
        EXPECT_EQ(FormatHttpResponse(c.version, static_cast<unsigned>(c.status), c.type, c.body), beast);
    }
}

// The records a shared store keeps: the text every process writes and reads
// (records written before a field existed still read), and text that is not
// a record refused.
TEST(StoreRecords, PlayerAndGameTextReadsBackAndBrokenTextIsRefused) {
    // Nearly every field gets a value other than its neighbours', so two fields written in the
    // wrong order would show in the text. The game id is the largest 64-bit value, which a signed
    // number could not hold.
    PlayerRecord p;
    p.name = "ZELQ_12";
    p.address = "2001:db8::1";
    p.waitingSince = 1767146587123;
    p.gameId = 18446744073709551615u;
    p.seat = 1;
    p.told = {7, Word::YMOVE, -3};
    p.lastRequestWasMove = true;
    p.lastMovePit = 9;
    p.lastMoveIndex = 6;
    p.lastMoveWord = Word::ACK;
    p.hasPairingAnswer = false;
    p.promptPolls = 1;
    p.lastOrder = (1767146587123ull << kOrderTieBits) | 42;
    p.lastOrderAt = 1767146587200;
    p.pollHeldUntil = 1767146592200;
    const std::string text = EncodePlayer(p);
    // The leading 1 is the format number. Words are stored as numbers, here YMOVE as 3 and ACK as
    // 0, and flags as 0 or 1. Records already in a store depend on these numbers and on the order
    // of the fields, so a change to either makes them unreadable or gives them another meaning.
    EXPECT_EQ(text, "1 ZELQ_12 2001:db8::1 1767146587123 18446744073709551615 1 7 3 -3 1 9 6 0 0 1 " +
                        std::to_string(p.lastOrder) + " 1767146587200 1767146592200");
    const auto back = DecodePlayer(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(EncodePlayer(*back), text);
    // Older records: without the order, and without the hold's end.
    const auto older = DecodePlayer("1 ZELQ_12 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0");
    ASSERT_TRUE(older.has_value());
    // A field that the older record lacks falls back to 0.
    EXPECT_EQ(older->lastOrder, 0u);
    // A record has 15, 17 or 18 fields. The order and the time it was taken came in together, so
    // 17 is a legal length, while the rows below refuse 16 and 19.
    EXPECT_TRUE(DecodePlayer("1 ZELQ_12 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0 9 10").has_value());
    // Each row spoils one thing in a good record: the format number, a seat of 2 where only 0 and
    // 1 exist, a word number of 6, a flag of 2, the number of fields, a letter behind a number, or
    // a character that names may not have.
    for (const char* broken :
         {"", "2 ZELQ_12 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0", "1 ZELQ_12 127.0.0.1 5 0 2 0 0 0 0 -1 0 0 1 0",
          "1 ZELQ_12 127.0.0.1 5 0 0 0 6 0 0 -1 0 0 1 0", "1 ZELQ_12 127.0.0.1 5 0 0 0 0 0 2 -1 0 0 1 0",
          "1 ZELQ_12 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0 9", "1 ZELQ_12 127.0.0.1 5x 0 0 0 0 0 0 -1 0 0 1 0",
          "1 ZELQ_12 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0 9 10 11 12", "1 bad!name 127.0.0.1 5 0 0 0 0 0 0 -1 0 0 1 0"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(DecodePlayer(broken).has_value());
    }

    GameRecord g;
    g.id = 3;
    g.names = {"ZELQ_1", "ZELQ_2"};
    g.present = {true, false};
    g.abandoned = true;
    // Plays a real move, so that the record has a move list and a board that belong together.
    ASSERT_TRUE(IsAccepted(g.match.Play(0, 2)));
    const std::string game = EncodeGame(g);
    // After the format, the id and the names come 1 0 for who is present, 0 for the computer, 1
    // for abandoned, a dash in place of the lease, 0 for its end, then one move, pit 2. The board
    // follows and is checked by decoding.
    EXPECT_EQ(game.rfind("1 3 ZELQ_1 ZELQ_2 1 0 0 1 - 0 1 2 ", 0), 0u) << game;
    const auto read = DecodeGame(game);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(EncodeGame(*read), game);
    EXPECT_EQ(read->match.Moves(), std::vector<int>{2});
    // Fields: format, id, names, present, computer, abandoned, lease, its
    // end, the move count and moves, the board's 14 places, the turn.
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < game.size();) {
        // The last field has no space behind it: find gives npos, min turns that into the end of
        // the text, and the step past it ends the loop.
        const std::size_t end = std::min(game.find(' ', at), game.size());
        fields.push_back(game.substr(at, end - at));
        at = end + 1;
    }
    // Eleven fields up to the move count, one move, 14 places and two for the turn. Asserted
    // because the next line relies on these positions.
    ASSERT_EQ(fields.size(), 11u + 1u + 14u + 2u);
    // Index 25 is place 13 of the board. The six seeds from pit 2 end in pit 8, so this store
    // holds 0 and becomes 1. That is still a readable number, so only a comparison with the board
    // the moves lead to can reveal it.
    fields[11 + 1 + 13] = std::to_string(std::stoi(fields[11 + 1 + 13]) + 1);  // the second store
    std::string wrongBoard;
    for (const std::string& field : fields) wrongBoard += (wrongBoard.empty() ? "" : " ") + field;
    EXPECT_FALSE(DecodeGame(wrongBoard).has_value()) << "a board that its moves do not lead to";
    // Text left over after the turn is refused, even when the record before it is whole.
    EXPECT_FALSE(DecodeGame(game + " 5").has_value());
}

}  // namespace
}  // namespace mowra::server

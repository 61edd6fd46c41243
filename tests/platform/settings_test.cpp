// Device settings from the environment: good values, bad values, defaults.
#include "platform/settings.h"
#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using mowra::device::PixelFormat;
using mowra::device::Video;
using mowra::platform::ParseSettings;

// Feeds ParseSettings from a map through the lookup function it takes, so the real environment
// cannot affect a test. A name missing from the map yields nullopt, meaning unset, while an empty
// string is passed on as it is. The lambda holds its own copy of the map.
mowra::Result<mowra::device::Settings> Parse(std::map<std::string, std::string> env) {
    return ParseSettings([env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

TEST(Settings, DefaultsWhenNothingIsSet) {
    auto r = Parse({});
    ASSERT_TRUE(r.Ok()) << r.Failure().message;
    EXPECT_EQ(r->video, Video::Auto);
    EXPECT_EQ(r->screenWidth, 240);
    EXPECT_EQ(r->screenHeight, 320);
    EXPECT_EQ(r->zoom, 2);
    EXPECT_EQ(r->pixelFormat, PixelFormat::Rgb565);
    EXPECT_EQ(r->speed, 1.0);
    EXPECT_FALSE(r->noSockets || r->noOrientation || r->noHotkeys);
    EXPECT_TRUE(r->netMap.empty());
    EXPECT_EQ(r->connectTimeoutMs, 3000);
}

TEST(Settings, EveryVariableIsRead) {
    // Nearly all of these values differ from the defaults, so a variable that was ignored would
    // show. MOWRA_NO_HOTKEYS is the exception: its 0 shows that the switch can be turned off
    // explicitly.
    auto r = Parse({{"MOWRA_VIDEO", "headless"},
                    {"MOWRA_SCREEN", "480x640"},
                    {"MOWRA_ZOOM", "3"},
                    {"MOWRA_PIXEL_FORMAT", "444"},
                    {"MOWRA_SPEED", "2.5"},
                    {"MOWRA_SCRIPT", "walk.txt"},
                    {"MOWRA_FINAL_SHOT", "end.png"},
                    {"MOWRA_NO_SOCKETS", "1"},
                    {"MOWRA_NO_ORIENTATION", "1"},
                    {"MOWRA_NO_HOTKEYS", "0"},
                    {"MOWRA_NET_MAP", "127.0.0.1:80=127.0.0.1:8092"},
                    {"MOWRA_CONNECT_TIMEOUT_MS", "250"}});
    ASSERT_TRUE(r.Ok()) << r.Failure().message;
    const auto& s = *r;
    EXPECT_EQ(s.video, Video::Headless);
    EXPECT_EQ(s.screenWidth, 480);
    EXPECT_EQ(s.screenHeight, 640);
    EXPECT_EQ(s.zoom, 3);
    EXPECT_EQ(s.pixelFormat, PixelFormat::Rgb444);
    EXPECT_DOUBLE_EQ(s.speed, 2.5);
    EXPECT_EQ(s.script, "walk.txt");
    EXPECT_EQ(s.finalShot, "end.png");
    EXPECT_TRUE(s.noSockets);
    EXPECT_TRUE(s.noOrientation);
    EXPECT_FALSE(s.noHotkeys);
    ASSERT_EQ(s.netMap.size(), 1u);
    EXPECT_EQ(s.netMap[0].from.address, 0x7F000001u);
    EXPECT_EQ(s.netMap[0].from.port, 80);
    EXPECT_EQ(s.netMap[0].to.port, 8092);
    EXPECT_EQ(s.connectTimeoutMs, 250);
}

TEST(Settings, EachPixelFormatName) {
    const std::pair<const char*, PixelFormat> formats[] = {{"565", PixelFormat::Rgb565}, {"555", PixelFormat::Rgb555},
                                                           {"888", PixelFormat::Rgb888}, {"444", PixelFormat::Rgb444},
                                                           {"24", PixelFormat::Rgb24},   {"8", PixelFormat::Indexed8}};
    // "888" and "24" are separate formats here, as are "565" and "555", so a name is matched
    // whole.
    for (const auto& [name, format] : formats) {
        auto r = Parse({{"MOWRA_PIXEL_FORMAT", name}});
        ASSERT_TRUE(r.Ok()) << name;
        EXPECT_EQ(r->pixelFormat, format) << name;
    }
}

TEST(Settings, BadValuesAreRefusedWithTheVariableNamed) {
    const std::pair<const char*, const char*> bad[] = {
        {"MOWRA_VIDEO", "x11"},
        {"MOWRA_SCREEN", "240"},
        {"MOWRA_SCREEN", "240x"},
        {"MOWRA_SCREEN", "0x320"},
        {"MOWRA_SCREEN", "240x320x2"},
        {"MOWRA_SCREEN", "99999x320"},
        {"MOWRA_ZOOM", "0"},
        {"MOWRA_ZOOM", "2.5"},
        {"MOWRA_ZOOM", "9"},
        {"MOWRA_PIXEL_FORMAT", "16"},
        {"MOWRA_PIXEL_FORMAT", "rgb"},
        {"MOWRA_SPEED", "fast"},
        {"MOWRA_SPEED", "0"},
        {"MOWRA_SPEED", "-1"},
        {"MOWRA_SPEED", "nan"},
        {"MOWRA_SPEED", "inf"},
        {"MOWRA_SPEED", "2x"},
        {"MOWRA_NO_SOCKETS", "yes"},
        {"MOWRA_NO_ORIENTATION", "true"},
        {"MOWRA_NO_HOTKEYS", "2"},
        {"MOWRA_NET_MAP", "127.0.0.1:80=nowhere"},
        {"MOWRA_NET_MAP", "127.0.0.1:80"},
        {"MOWRA_CONNECT_TIMEOUT_MS", "soon"},
        {"MOWRA_CONNECT_TIMEOUT_MS", "0"},
        {"MOWRA_CONNECT_TIMEOUT_MS", "600001"},
    };
    // Several values sit just outside a range: zoom 0 and 9 around 1 to 8, and timeouts 0 and
    // 600001 around 1 to 600000. Others begin like a number but do not end as one, such as "2x"
    // and "240x", and "nan" and "inf" must not pass as speeds.
    for (const auto& [name, value] : bad) {
        auto r = Parse({{name, value}});
        EXPECT_FALSE(r.Ok()) << name << "=" << value;
        EXPECT_NE(r.Failure().message.find(name), std::string::npos) << r.Failure().message;
        // The value is looked for in its quotes, so the message has to repeat it exactly as it was
        // given.
        EXPECT_NE(r.Failure().message.find(std::string("'") + value + "'"), std::string::npos) << r.Failure().message;
    }
}

TEST(Settings, EmptyVariablesCountAsUnset) {
    auto r = Parse({{"MOWRA_VIDEO", ""}, {"MOWRA_ZOOM", ""}, {"MOWRA_SCRIPT", ""}});
    ASSERT_TRUE(r.Ok()) << r.Failure().message;
    EXPECT_EQ(r->video, Video::Auto);
    // An empty zoom falls back to 2 instead of being refused as not a number.
    EXPECT_EQ(r->zoom, 2);
    EXPECT_EQ(r->script, "");
}

TEST(Settings, ABadOneIsReportedByTheProgramsName) {
    ::testing::internal::CaptureStderr();
    // Unlike ParseSettings, ReadSettings prints the failure itself, headed by the name it is
    // given, and its result only tells whether reading worked.
    const auto read = mowra::platform::ReadSettings("probe", [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "MOWRA_ZOOM") return "9";
        return std::nullopt;
    });
    EXPECT_FALSE(read);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "probe: MOWRA_ZOOM: expected a whole number from 1 to 8, got '9'\n");
}

// Starting the device hands Winsock its part of the settings.
class DeviceNetwork : public ::testing::Test {
protected:
    // Puts the default settings back even when an ASSERT leaves a test early, so that one test's
    // settings do not reach the next.
    void TearDown() override { mowra::device::ResetForTests(); }
};

TEST_F(DeviceNetwork, NoSocketsMeansWsaStartupFails) {
    mowra::device::Settings settings;
    settings.noSockets = true;
    mowra::device::ResetForTests(settings);
    WSADATA data;
    // WSAStartup returns its error code directly, so WSAGetLastError is not involved.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSASYSNOTREADY);
    // Starting again with defaults shows that the refusal came from the setting and does not
    // outlast it. Only the startup that then succeeds is paired with a WSACleanup.
    mowra::device::ResetForTests();
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    WSACleanup();
}

TEST_F(DeviceNetwork, TheConnectBoundAndPortMapGoToWinsock) {
    mowra::device::Settings settings;
    settings.connectTimeoutMs = 1234;
    // A port on which nothing listens, routed to a listener.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000001);
    int length = sizeof at;
    // The port in the address is still 0, so the system picks a free one, and getsockname below
    // reads back which it was.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const std::uint16_t target = ntohs(at.sin_port);
    // Takes a neighbouring port, so 50000 gives 50001. The highest port, 65535, has to step down
    // instead, because adding 1 would wrap to 0 in 16 bits.
    const std::uint16_t asked = target == 65535 ? target - 1 : target + 1;
    settings.netMap = {Winsock::NetRoute{{0x7F000001, asked}, {0x7F000001, target}}};
    // The listener was opened before this reset and has to stay open through it, since the connect
    // below ends there.
    mowra::device::ResetForTests(settings);
    EXPECT_EQ(Winsock::ConnectTimeoutMs(), 1234);
    const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = at;
    to.sin_port = htons(asked);
    // The client asks for the neighbouring port, so success means the map sent it to the listener.
    // No accept is needed: a listening socket's backlog is enough to complete the connection.
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << WSAGetLastError();
    closesocket(client);
    closesocket(listener);
    WSACleanup();
}

}  // namespace

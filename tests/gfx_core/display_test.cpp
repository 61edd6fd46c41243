// The display layer on the emulated device: format probing and refusal,
// failed opens, presentation 1:1 or doubled, the frame-rate statistic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"
#include "platform/device.h"

namespace {

using mowra::device::PixelFormat;

// Gives each test a freshly reset device and a window, with the display still closed. Tests open
// it through OpenAndCheck, draw between BeginFrame and EndFrame, and read the result with
// PresentedFrame. A test that needs other settings calls Start again before opening.
class Display : public ::testing::Test {
protected:
    void SetUp() override { Start(mowra::device::Settings{}); }
    void TearDown() override { GXCloseDisplay(); }

    void Start(mowra::device::Settings settings, DWORD startTick = 1000) {
        // Start also runs in mid-test, after SetUp or an earlier case. A display left open would
        // make the next GXOpenDisplay fail.
        GXCloseDisplay();
        mowra::device::ResetForTests(settings, startTick);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"DisplayTest";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"DisplayTest", L"test", WS_POPUP | WS_VISIBLE, 0, 0, settings.screenWidth,
                                 settings.screenHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }

    // Opens the display and accepts its format, capturing the message boxes.
    int OpenAndCheck(std::string* messages = nullptr) {
        // The emulated device writes message boxes to stderr as text. Google Test allows one
        // stderr capture at a time, so it is ended below whether or not the open succeeded.
        testing::internal::CaptureStderr();
        int ok = GXOpenDisplay(window, GX_FULLSCREEN);
        if (ok) {
            // The global properties are filled in before CheckVideoMode runs, and only after a
            // successful open.
            DisplayProperties = GXGetDisplayProperties();
            ok = CheckVideoMode();
        }
        const std::string out = testing::internal::GetCapturedStderr();
        if (messages != nullptr) *messages = out;
        return ok;
    }

    HWND window = nullptr;
};

// One device format with the properties it must report and the verdict of CheckVideoMode. For
// refused formats bytesPerPixel is a 0 that is not compared.
struct FormatCase {
    PixelFormat device;
    LONG bitsPerPixel;
    DWORD format;
    int accepted;
    int bytesPerPixel;
    const char* message;
};

TEST_F(Display, ProbesTheFormatAndAcceptsOnly555565And888) {
    const FormatCase cases[] = {
        {PixelFormat::Rgb565, 16, kfDirect565, 1, 2, ""},
        {PixelFormat::Rgb555, 16, kfDirect555, 1, 2, ""},
        {PixelFormat::Rgb888, 32, kfDirect888, 1, 4, ""},
        {PixelFormat::Rgb444, 16, kfDirect444, 0, 0,
         "MessageBox [Error]: Incompatible 16bits native video mode format.\n"},
        {PixelFormat::Rgb24, 24, kfDirect, 0, 0, "MessageBox [Error]: Incompatible native video mode format.\n"},
        {PixelFormat::Indexed8, 8, kfDirect, 0, 0, "MessageBox [Error]: Incompatible native video mode format.\n"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE("device format " + std::to_string(static_cast<int>(c.device)));
        mowra::device::Settings s;
        s.pixelFormat = c.device;
        Start(s);
        std::string messages;
        // A refused format still opens; it is CheckVideoMode that turns it down, so the properties
        // below can be read in all six cases.
        EXPECT_EQ(OpenAndCheck(&messages), c.accepted);
        const GXDisplayProperties p = GXGetDisplayProperties();
        EXPECT_EQ(p.cxWidth, 240u);
        EXPECT_EQ(p.cyHeight, 320u);
        EXPECT_EQ(p.cbxPitch, 1);
        // The pitches are 1 and 240 for every format, even at 32 bits per pixel, so they count
        // pixels, not bytes.
        EXPECT_EQ(p.cbyPitch, 240);
        EXPECT_EQ(p.cBPP, c.bitsPerPixel);
        EXPECT_EQ(p.ffFormat, c.format);
        EXPECT_EQ(messages, c.message);
        if (c.accepted) {
            EXPECT_EQ(BytesPerPixel, c.bytesPerPixel);
            // 240 * 320 pixels make 153600 bytes at 2 bytes per pixel and 307200 at 4.
            EXPECT_EQ(BackBufferSize, 240u * 320u * c.bytesPerPixel);
            EXPECT_EQ(DrawTarget, BackBuffer);
        }
    }
}

TEST_F(Display, FailedOpensLeaveItClosed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [GXOpenDisplay]: hWnd == NULL\n");
    // With no open display, drawing is refused by return value: a null pointer here and 0 from
    // GXEndDraw.
    EXPECT_EQ(GXBeginDraw(), nullptr);
    EXPECT_EQ(GXEndDraw(), 0);

    ASSERT_EQ(OpenAndCheck(), 1);
    EXPECT_NE(GXBeginDraw(), nullptr);
    testing::internal::CaptureStderr();
    // Opening twice is not harmless: the second call fails and also closes the display that was
    // open, so the calls below fail until it is opened again.
    EXPECT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [GXOpenDisplay]: A window is already opened.\n");
    EXPECT_EQ(GXBeginDraw(), nullptr) << "the old surface was closed";
    EXPECT_EQ(GXEndDraw(), 0);
    EXPECT_EQ(GXSuspend(), 0);
    EXPECT_EQ(GXOpenInput(), 0);
    EXPECT_EQ(GXSetViewport(0, 320, 0, 0), 0);
    EXPECT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 1) << "a closed display opens again";
}

TEST_F(Display, DefaultKeysAreTheDirectionPadAndTheFourButtons) {
    const GXKeyList k = GXGetDefaultKeys(GX_NORMALKEYS);
    EXPECT_EQ(k.vkUp, 38);
    EXPECT_EQ(k.vkDown, 40);
    EXPECT_EQ(k.vkLeft, 37);
    EXPECT_EQ(k.vkRight, 39);
    // The four buttons do not follow the order of their codes: C and Start have the lower pair, A
    // and B the higher.
    EXPECT_EQ(k.vkA, 0xC3);
    EXPECT_EQ(k.vkB, 0xC4);
    EXPECT_EQ(k.vkC, 0xC1);
    EXPECT_EQ(k.vkStart, 0xC2);
    EXPECT_EQ(k.ptUp.x, 0);
    EXPECT_EQ(k.ptStart.y, 0);
}

// Colour bars drawn with the pixel operations, presented, and read back from
// the device screen: every format shows the same picture within its precision.
TEST_F(Display, SamePictureInEveryFormat) {
    struct Colour {
        int r, g, b;
    };
    const Colour bars[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {200, 100, 50}, {16, 128, 240}};
    // 320 / 6 gives 53 rows per bar, so the bars cover 318 rows and the top two stay black from
    // ClearScreen.
    const int barRows = kScreenHeight / 6;
    for (PixelFormat format : {PixelFormat::Rgb555, PixelFormat::Rgb565, PixelFormat::Rgb888}) {
        SCOPED_TRACE("device format " + std::to_string(static_cast<int>(format)));
        mowra::device::Settings s;
        s.pixelFormat = format;
        Start(s);
        ASSERT_EQ(OpenAndCheck(), 1);
        std::uint8_t* buffer = BeginFrame();
        ClearScreen(0, 0, 0);
        for (int i = 0; i < 6; ++i) {
            // Engine rows count from the bottom: bar 0 is the lowest.
            PixelOps.PixFill(buffer + i * barRows * kScreenWidth * BytesPerPixel, barRows * kScreenWidth, bars[i].r,
                             bars[i].g, bars[i].b);
        }
        EndFrame();
        const mowra::device::Frame frame = mowra::device::PresentedFrame();
        ASSERT_EQ(frame.width, 240);
        ASSERT_EQ(frame.height, 320);
        // Five bits per channel give steps of 8, so the 16-bit formats may be off by that much;
        // 888 has to be exact.
        const int tolerance = format == PixelFormat::Rgb888 ? 0 : 8;
        for (int i = 0; i < 6; ++i) {
            // Samples the middle of each bar and turns the row over, since the device counts rows
            // from the top: bar 0 is read at buffer row 26, which is screen row 319 - 26 = 293.
            const std::uint32_t p = frame.Pixel(120, kScreenHeight - 1 - (i * barRows + barRows / 2));
            const int shown[3] = {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                                  static_cast<int>(p & 0xFF)};
            const int wanted[3] = {bars[i].r, bars[i].g, bars[i].b};
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_LE(std::abs(shown[ch] - wanted[ch]), tolerance) << "bar " << i << " channel " << ch;
            }
        }
    }
}

struct PresentCase {
    int screenWidth, screenHeight;
    int scale;
    int left, top;  // where the buffer's top-left pixel lands
};

// A marker at the buffer's top-left and bottom-right pixels, found where the
// presentation must put them.
TEST_F(Display, PresentsOneToOneOrDoubledAndCentred) {
    // Doubling needs both 480 columns and 640 rows; 480x639 is one row short and stays at 1:1. A
    // doubled picture is centred: on 520x700 the margins are (520 - 480) / 2 = 20 and (700 - 640)
    // / 2 = 30.
    const PresentCase cases[] = {
        {240, 320, 1, 0, 0}, {300, 400, 1, 0, 0},  // too small to double: top-left corner
        {480, 639, 1, 0, 0}, {480, 640, 2, 0, 0}, {520, 700, 2, 20, 30},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        mowra::device::Settings s;
        s.screenWidth = c.screenWidth;
        s.screenHeight = c.screenHeight;
        Start(s);
        ASSERT_EQ(OpenAndCheck(), 1);
        // Writing 16-bit pixels relies on the pixel format of the default settings, which this
        // test leaves alone.
        auto* buffer = reinterpret_cast<std::uint16_t*>(BeginFrame());
        ClearScreen(0, 0, 255);
        // The buffer's row 0 is the bottom of the picture, so its top row is 319.
        buffer[319 * 240 + 0] = static_cast<std::uint16_t>(PixelOps.PixRGB(255, 0, 0));  // top-left
        buffer[0 * 240 + 239] = static_cast<std::uint16_t>(PixelOps.PixRGB(0, 255, 0));  // bottom-right
        EndFrame();
        const mowra::device::Frame f = mowra::device::PresentedFrame();
        ASSERT_EQ(f.width, c.screenWidth);
        const int right = c.left + 240 * c.scale - 1;
        // On 520x700 the last covered pixel is (20 + 480 - 1, 30 + 640 - 1) = (499, 669).
        const int bottom = c.top + 320 * c.scale - 1;
        EXPECT_EQ(f.Pixel(c.left, c.top), 0xFF0000u);
        // A doubled marker fills a 2x2 block, so its far corner is checked too; at scale 1 this is
        // the same pixel again.
        EXPECT_EQ(f.Pixel(c.left + c.scale - 1, c.top + c.scale - 1), 0xFF0000u);
        EXPECT_EQ(f.Pixel(right, bottom), 0x00FF00u);
        EXPECT_EQ(f.Pixel(right - c.scale + 1, bottom - c.scale + 1), 0x00FF00u);
        // The next pixel is already background, so the marker is no wider than the scale.
        EXPECT_EQ(f.Pixel(c.left + c.scale, c.top), 0x0000FFu);
        // On 240 and 520 wide screens alike the picture's right edge is known, but only where
        // columns remain beyond it can they be read.
        if (right + 1 < c.screenWidth) {
            EXPECT_EQ(f.Pixel(right + 1, bottom), 0x000000u) << "right of the picture";
        }
        if (c.left > 0) {
            EXPECT_EQ(f.Pixel(c.left - 1, c.top), 0x000000u) << "left of the picture";
        }
        if (c.top > 0) {
            EXPECT_EQ(f.Pixel(c.left, c.top - 1), 0x000000u) << "above the picture";
        }
    }
}

TEST_F(Display, FrameRateCountsFramesOfTheLastCompletedSecond) {
    mowra::device::Settings s;
    Start(s, 5000);
    ASSERT_EQ(OpenAndCheck(), 1);
    EXPECT_EQ(FrameRate(), 0) << "before any frame";
    BeginFrame();
    EndFrame();
    EXPECT_EQ(FrameRate(), 1) << "the first frame closes a period";
    for (int i = 0; i < 3; ++i) {
        BeginFrame();
        EndFrame();
    }
    EXPECT_EQ(FrameRate(), 1) << "the period is still open";
    // More than a second has to pass before a frame closes the period; that frame is counted in
    // it, which makes 3 + 1 = 4.
    mowra::device::SetTickCount(GetTickCount() + 1001);
    BeginFrame();
    EndFrame();
    EXPECT_EQ(FrameRate(), 4);
}

// The ticks are set right before each frame with wide margins, so a loaded
// machine's running clock cannot change the outcome.
TEST_F(Display, FrameRateSurvivesTheClockWrapping) {
    ASSERT_EQ(OpenAndCheck(), 1);
    const DWORD first = 0xFFFFFE00u;  // a naive "stamp + 1000" wraps past zero here
    mowra::device::SetTickCount(first);
    BeginFrame();
    EndFrame();
    ASSERT_EQ(FrameRate(), 1);
    mowra::device::SetTickCount(first + 500);  // half a second later, still before the wrap
    BeginFrame();
    EndFrame();
    EXPECT_EQ(FrameRate(), 1) << "half a second is no second";
    // The tick value wraps to 1500 - 512 = 988, smaller than the stamp, yet the elapsed time must
    // still come out as 1500 ms.
    mowra::device::SetTickCount(first + 1500);  // past the wrap, more than a second on
    BeginFrame();
    EndFrame();
    // The 2 counts the frames at 500 and 1500 ms. Had the period closed at 500 ms, that check
    // would also have read 1, but this one would too.
    EXPECT_EQ(FrameRate(), 2);
}

TEST_F(Display, SuspendedFramesAreDelayedButStillPresented) {
    ASSERT_EQ(OpenAndCheck(), 1);
    ASSERT_EQ(GXSuspend(), 1);
    EXPECT_TRUE(GXIsSuspended());
    const std::uint64_t presented = mowra::device::PresentCount();
    const DWORD before = GetTickCount();
    BeginFrame();
    EndFrame();
    // The unsigned difference stays right even if the tick count wraps between the two readings.
    EXPECT_GE(GetTickCount() - before, 50u);
    EXPECT_GT(mowra::device::PresentCount(), presented);
    ASSERT_EQ(GXResume(), 1);
    EXPECT_FALSE(GXIsSuspended());
}

TEST_F(Display, PresentingPostsAPaintMessage) {
    ASSERT_EQ(OpenAndCheck(), 1);
    MSG msg;
    // Empties the queue first, so that a message left from creating the window is not taken for
    // the one posted by the frame.
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    }
    BeginFrame();
    EndFrame();
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
}

TEST_F(Display, LoadingFrameIsBlackWithWhiteTextAtTheBottomLeft) {
    ASSERT_EQ(OpenAndCheck(), 1);
    // The font has to exist before DrawLoadingFrame writes its text with it.
    CreateBuiltinFont();
    DrawLoadingFrame();
    const mowra::device::Frame f = mowra::device::PresentedFrame();
    EXPECT_EQ(f.Pixel(0, 0), 0x000000u);
    EXPECT_EQ(f.Pixel(239, 311), 0x000000u);
    EXPECT_EQ(f.Pixel(1, 312), 0x000000u) << "the cell's top row is margin";
    EXPECT_EQ(f.Pixel(0, 313), 0x000000u) << "the cell's left column is margin";
    const std::uint32_t ink = f.Pixel(1, 313);  // L: second row, column 1
    // The limit is 240 and not 255 because a 16-bit format may not give back full white: five bits
    // shifted up reach only 248.
    EXPECT_GE(ink >> 16 & 0xFF, 240u);
    EXPECT_GE(ink >> 8 & 0xFF, 240u);
    EXPECT_GE(ink & 0xFF, 240u);
}

}  // namespace

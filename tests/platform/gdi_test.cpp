// Device contexts, DIB sections and blits into the presented screen.
#include "fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace platform_test {
namespace {

using mowra::device::PixelFormat;

// A BITMAPINFO with room for three masks (or a small palette) after the header.
struct InfoWithMasks {
    // The header has to stay the first member with the extra words directly behind it, because
    // Info() reinterprets the whole struct as a BITMAPINFO.
    BITMAPINFOHEADER header{};
    // Five words hold either three colour masks or five four-byte palette entries.
    DWORD extra[5] = {};
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Describes one device format twice over: what the probe should report, and the raw pixel values
// that tests write into a DIB of that format.
struct FormatCase {
    PixelFormat format;
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    // Raw pixels of red, green, blue, white and black in this format.
    DWORD red, green, blue, white, black;
};

// Tests pick entries by position, index 0 as Rgb565 and index 3 as Rgb888, so new formats belong
// at the end.
const FormatCase kFormats[] = {
    {PixelFormat::Rgb565, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0},
    {PixelFormat::Rgb555, 16, BI_RGB, {0, 0, 0}, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0},
    {PixelFormat::Rgb444, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, 0x0F00, 0x00F0, 0x000F, 0x0FFF, 0},
    {PixelFormat::Rgb888, 32, BI_RGB, {0, 0, 0}, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0},
    {PixelFormat::Rgb24, 24, BI_RGB, {0, 0, 0}, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0},
    // Indices into the palette the test supplies: red, green, blue, white, black.
    {PixelFormat::Indexed8, 8, BI_RGB, {0, 0, 0}, 0, 1, 2, 3, 4},
};

// Tests choose a device format, build a DIB, write raw pixels through its bits pointer, blit it to
// the window and then read the result from PresentedFrame().
class GdiTest : public DeviceTest {
protected:
    // Resets the device before creating the window, so the window belongs to the device with the
    // new format. Calling it again in a loop starts over with a black screen.
    void UseFormat(PixelFormat format) {
        mowra::device::Settings s;
        s.pixelFormat = format;
        Reset(s);
        window = CreateWindow();
    }

    // The display probe the game makes: a compatible bitmap read back as a DIBSECTION.
    DIBSECTION Probe() {
        HDC dc = GetDC(window);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 10, 10);
        DIBSECTION ds{};
        EXPECT_NE(bitmap, nullptr);
        // GetObjectW returns the number of bytes it filled. Only the full DIBSECTION size means
        // that the header and masks are there as well as the plain BITMAP part.
        EXPECT_EQ(GetObjectW(bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_TRUE(DeleteObject(bitmap));
        ReleaseDC(window, dc);
        return ds;
    }

    // A DIB section in the probed format, as the display layer makes it.
    HBITMAP MakeDib(const FormatCase& f, int width, int height, void** bits) {
        // On success the caller owns the returned bitmap, and bits points to its pixel memory. A
        // negative height passes straight into the header and asks for top-down rows.
        InfoWithMasks info;
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        info.header.biHeight = height;
        info.header.biPlanes = 1;
        info.header.biBitCount = f.bits;
        info.header.biCompression = f.compression;
        std::memcpy(info.extra, f.masks, sizeof f.masks);
        // The palette takes the place of the masks copied just above, since both start right after
        // the header.
        if (f.bits == 8) {
            // RGBQUAD stores blue, green, red, reserved, so {0, 0, 255, 0} is red.
            const RGBQUAD palette[4] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {255, 255, 255, 0}};
            std::memcpy(info.extra, palette, sizeof palette);  // entry 4 stays zero: black
            // The count must be given: zero would mean a full palette of 256 entries, far more
            // than the five that extra can hold.
            info.header.biClrUsed = 5;
        }
        HDC dc = GetDC(window);
        HBITMAP dib = CreateDIBSection(dc, info.Info(), DIB_RGB_COLORS, bits, nullptr, 0);
        ReleaseDC(window, dc);
        return dib;
    }

    // Here row counts lines in memory, not lines of the picture. In a bottom-up DIB row 0 is
    // therefore the lowest line.
    static void PutPixel(const FormatCase& f, void* bits, int width, int row, int x, DWORD value) {
        // DIB rows are padded to a multiple of four bytes. Six pixels of 24 bits are 144 bits,
        // (144 + 31) / 32 gives 5 words, so the stride is 20 bytes for 18 bytes of pixels.
        const std::size_t stride = ((static_cast<std::size_t>(width) * f.bits + 31) / 32) * 4;
        auto* p = static_cast<std::uint8_t*>(bits) + stride * row + static_cast<std::size_t>(x) * f.bits / 8;
        // Copies only the low bytes of value, which relies on a little-endian machine: 0xFF0000 at
        // 24 bits is stored as 00 00 FF, in the order blue, green, red.
        std::memcpy(p, &value, f.bits / 8);
    }

    // Copies a memory DC holding `dib` to the window, as presenting a frame does.
    bool Blit(HBITMAP dib, int x, int y, int w, int h, int sx = 0, int sy = 0) {
        HDC windowDc = GetDC(window);
        HDC memory = CreateCompatibleDC(windowDc);
        HGDIOBJ old = SelectObject(memory, dib);
        const bool ok = BitBlt(windowDc, x, y, w, h, memory, sx, sy, SRCCOPY) != FALSE;
        // DeleteObject refuses a bitmap that is still selected, so the old one goes back in before
        // the memory DC is deleted and the caller can delete dib afterwards.
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window, windowDc);
        return ok;
    }

    // StretchBlt of the whole of `dib`'s (sw, sh) pixels onto (x, y, w, h) of the window.
    bool Stretch(HBITMAP dib, int x, int y, int w, int h, int sw, int sh) {
        HDC windowDc = GetDC(window);
        HDC memory = CreateCompatibleDC(windowDc);
        HGDIOBJ old = SelectObject(memory, dib);
        // The source rectangle starts at (0, 0), and the scale follows from the two sizes: w 8
        // with sw 4 doubles the width.
        const bool ok = StretchBlt(windowDc, x, y, w, h, memory, 0, 0, sw, sh, SRCCOPY) != FALSE;
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(window, windowDc);
        return ok;
    }

    // Set anew after each Reset; a test that resets the device itself must also assign a new
    // window before using the helpers.
    HWND window = nullptr;
};

TEST_F(GdiTest, ProbeReportsTheDeviceFormat) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(static_cast<int>(f.format));
        UseFormat(f.format);
        const DIBSECTION ds = Probe();
        EXPECT_EQ(ds.dsBm.bmBitsPixel, f.bits);
        EXPECT_EQ(ds.dsBm.bmWidth, 10);
        EXPECT_EQ(ds.dsBmih.biCompression, f.compression);
        // For the BI_RGB formats the expected masks are zero, even at 16 bits where the layout is
        // 5-5-5.
        EXPECT_EQ(ds.dsBitfields[0], f.masks[0]);
        EXPECT_EQ(ds.dsBitfields[1], f.masks[1]);
        EXPECT_EQ(ds.dsBitfields[2], f.masks[2]);
    }
}

TEST_F(GdiTest, EveryFormatPresentsTheSamePictureUpright) {
    constexpr int W = 6, H = 4;
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(static_cast<int>(f.format));
        UseFormat(f.format);
        // This pixel lies inside the area that is blitted below, so it also shows that the
        // previous format's picture did not survive the reset.
        EXPECT_EQ(mowra::device::PresentedFrame().Pixel(12, 21), 0u) << "black before anything is presented";
        void* bits = nullptr;
        HBITMAP dib = MakeDib(f, W, H, &bits);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(bits, nullptr);
        // Picture rows from the top: red, green, blue, white; the last column black.
        // The DIB is bottom-up, so the top row is the last one in memory.
        const DWORD rows[H] = {f.red, f.green, f.blue, f.white};
        // Picture row y goes to memory row H - 1 - y: the red row 0 lands in memory row 3. In the
        // indexed format the values written are palette indices, not colours.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) PutPixel(f, bits, W, H - 1 - y, x, x == W - 1 ? f.black : rows[y]);

        const auto before = mowra::device::PresentCount();
        ASSERT_TRUE(Blit(dib, 10, 20, W, H));
        EXPECT_GT(mowra::device::PresentCount(), before);

        const auto frame = mowra::device::PresentedFrame();
        ASSERT_EQ(frame.width, 240);
        ASSERT_EQ(frame.height, 320);
        // PresentedFrame() is compared as 0xRRGGBB whatever the device format. Narrow channels
        // have to widen to the full range, so 0xF800 in Rgb565 must read 0xFF0000 and not
        // 0xF80000.
        const std::uint32_t expected[H] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        for (int y = 0; y < H; ++y) {
            EXPECT_EQ(frame.Pixel(10, 20 + y), expected[y]) << "row " << y;
            // The blit covers columns 10 to 15. Column 14 is the last coloured one and 15 the
            // black one, so a wrong stride or a mirrored picture shows up here.
            EXPECT_EQ(frame.Pixel(10 + W - 2, 20 + y), expected[y]) << "row " << y;
            EXPECT_EQ(frame.Pixel(10 + W - 1, 20 + y), 0u) << "row " << y;
        }
        EXPECT_EQ(frame.Pixel(9, 20), 0u) << "outside the blit";
        EXPECT_EQ(frame.Pixel(10, 20 + H), 0u) << "outside the blit";
        EXPECT_TRUE(DeleteObject(dib));
    }
}

TEST_F(GdiTest, NegativeHeightMeansTopDownRows) {
    UseFormat(PixelFormat::Rgb565);
    FormatCase f = kFormats[0];
    void* bits = nullptr;
    HBITMAP dib = MakeDib(f, 2, -2, &bits);
    ASSERT_NE(dib, nullptr);
    PutPixel(f, bits, 2, 0, 0, f.red);  // first row in memory is the top
    ASSERT_TRUE(Blit(dib, 0, 0, 2, 2));
    const auto frame = mowra::device::PresentedFrame();
    EXPECT_EQ(frame.Pixel(0, 0), 0xFF0000u);
    // Read bottom-up, memory row 0 would be the lower line and the red pixel would appear here.
    EXPECT_EQ(frame.Pixel(0, 1), 0u);
}

TEST_F(GdiTest, StretchBltDoublesEachPixelIntoATwoByTwoBlockInEveryFormat) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(static_cast<int>(f.format));
        UseFormat(f.format);
        void* bits = nullptr;
        HBITMAP dib = MakeDib(f, 2, 2, &bits);
        ASSERT_NE(dib, nullptr);
        // Top row red, green; bottom row blue, white (memory row 0 is the bottom).
        PutPixel(f, bits, 2, 1, 0, f.red);
        PutPixel(f, bits, 2, 1, 1, f.green);
        PutPixel(f, bits, 2, 0, 0, f.blue);
        PutPixel(f, bits, 2, 0, 1, f.white);

        ASSERT_TRUE(Stretch(dib, 100, 50, 4, 4, 2, 2));

        const auto frame = mowra::device::PresentedFrame();
        const std::uint32_t quadrant[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
        // Integer division picks the source pixel: target rows 0 and 1 come from row 0, rows 2 and
        // 3 from row 1, and columns likewise.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(frame.Pixel(100 + x, 50 + y), quadrant[y / 2][x / 2]) << x << "," << y;
        EXPECT_EQ(frame.Pixel(104, 50), 0u);
        EXPECT_EQ(frame.Pixel(100, 54), 0u);
    }
}

TEST_F(GdiTest, ABitmapOfAnotherLayoutIsConvertedOnItsWayToTheScreen) {
    // The source stays 32-bit while the device format changes, so the blit has to translate the
    // colours, down to palette indices in the indexed case.
    const FormatCase& rgb32 = kFormats[3];
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(static_cast<int>(f.format));
        UseFormat(f.format);
        void* bits = nullptr;
        HBITMAP dib = MakeDib(rgb32, 4, 1, &bits);
        ASSERT_NE(dib, nullptr);
        const DWORD colours[4] = {rgb32.red, rgb32.green, rgb32.blue, rgb32.white};
        for (int x = 0; x < 4; ++x) PutPixel(rgb32, bits, 4, 0, x, colours[x]);
        // A 4 x 1 source fills 8 x 2 pixels, so target columns 6 and 7 both show source column 3,
        // white.
        ASSERT_TRUE(Stretch(dib, 10, 10, 8, 2, 4, 1));  // doubled as well
        const auto frame = mowra::device::PresentedFrame();
        const std::uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(frame.Pixel(10 + x, 10), expected[x / 2]) << x;
            EXPECT_EQ(frame.Pixel(10 + x, 11), expected[x / 2]) << x;
        }
    }
}

TEST_F(GdiTest, PresentingWaitsForTheDisplaysNextRefresh) {
    // Lower bounds only: a loaded machine is slower, never faster.
    const struct {
        int frameMs;
        double speed;
        int atLeastMs;  // for 6 presents: 5 frame periods in real time
    } cases[] = {{30, 1.0, 150}, {30, 3.0, 50}, {100, 1.0, 500}};
    // Six presents guarantee only five full periods, as the first can fall just before a refresh.
    // Speed shortens the period in real time: 5 x 30 ms at speed 3 is 50 ms.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameMs) + " ms at speed " + std::to_string(c.speed));
        mowra::device::Settings s;
        s.frameMs = c.frameMs;
        s.speed = c.speed;
        Reset(s);
        window = CreateWindow();
        // Taken after the reset and the window creation, so that slow setup cannot make up for
        // missing waits.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 6; ++i) PresentFrame(window);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
    }
}

TEST_F(GdiTest, BlitsPartlyOffScreenOrOffSourceAreClipped) {
    UseFormat(PixelFormat::Rgb888);
    const FormatCase& f = kFormats[3];
    void* bits = nullptr;
    HBITMAP dib = MakeDib(f, 4, 4, &bits);
    ASSERT_NE(dib, nullptr);
    // The whole source is white, so a black pixel in the frame means that nothing was drawn there.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) PutPixel(f, bits, 4, y, x, f.white);

    // Clipped blits still report success, even the two further down that have nothing to draw.
    // Here only source columns and rows 2 and 3 are visible, at screen positions 0 and 1.
    EXPECT_TRUE(Blit(dib, -2, -2, 4, 4));    // top-left corner
    EXPECT_TRUE(Blit(dib, 238, 318, 4, 4));  // bottom-right corner
    // The source has 4 columns, so only 50 to 53 are drawn; the checks at 53 and 54 sit on either
    // side of that edge.
    EXPECT_TRUE(Blit(dib, 50, 50, 10, 10));  // wider than the source
    EXPECT_TRUE(Blit(dib, 5000, 5000, 4, 4));
    EXPECT_TRUE(Blit(dib, 80, 80, 4, 4, 100, 100));  // source rectangle outside the bitmap

    const auto frame = mowra::device::PresentedFrame();
    EXPECT_EQ(frame.Pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(frame.Pixel(1, 1), 0xFFFFFFu);
    EXPECT_EQ(frame.Pixel(2, 2), 0u);
    EXPECT_EQ(frame.Pixel(239, 319), 0xFFFFFFu);
    EXPECT_EQ(frame.Pixel(53, 53), 0xFFFFFFu);
    EXPECT_EQ(frame.Pixel(54, 50), 0u) << "drew beyond the source";
    EXPECT_EQ(frame.Pixel(80, 80), 0u);
}

TEST_F(GdiTest, BadDibDescriptionsAreRefused) {
    UseFormat(PixelFormat::Rgb565);
    struct Case {
        const char* why;
        WORD bits;
        DWORD compression;
        DWORD masks[3];
        LONG width, height;
    };
    // Each case breaks one rule. 0x0FE0 shares bit 0x0800 with 0xF800, 0xD800 lacks bit 0x2000 in
    // the middle, and 0xF8000 reaches past 16 bits. The last size would need 2^42 bytes.
    const Case cases[] = {
        {"overlapping masks", 16, BI_BITFIELDS, {0xF800, 0x0FE0, 0x001F}, 4, 4},
        {"gap in a mask", 16, BI_BITFIELDS, {0xD800, 0x07E0, 0x001F}, 4, 4},
        {"mask wider than the pixel", 16, BI_BITFIELDS, {0xF8000, 0x07E0, 0x001F}, 4, 4},
        {"zero mask", 32, BI_BITFIELDS, {0xFF0000, 0, 0xFF}, 4, 4},
        {"4 bits per pixel", 4, BI_RGB, {0, 0, 0}, 4, 4},
        {"masks with 24 bits", 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 4, 4},
        {"zero width", 16, BI_RGB, {0, 0, 0}, 0, 4},
        {"zero height", 16, BI_RGB, {0, 0, 0}, 4, 0},
        {"absurd size", 32, BI_RGB, {0, 0, 0}, 1 << 20, 1 << 20},
    };
    for (const Case& c : cases) {
        InfoWithMasks info;
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = c.width;
        info.header.biHeight = c.height;
        info.header.biPlanes = 1;
        info.header.biBitCount = c.bits;
        info.header.biCompression = c.compression;
        std::memcpy(info.extra, c.masks, sizeof c.masks);
        // A non-null start value, so the null check below proves that a refused call clears the
        // pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.why;
        EXPECT_EQ(bits, nullptr) << c.why;
    }
}

TEST_F(GdiTest, SelectionRulesProtectABitmapInUse) {
    UseFormat(PixelFormat::Rgb565);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 8, 8);
    ASSERT_NE(bitmap, nullptr);
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    // The returned object is what the DC held before; it is kept because selecting it again is how
    // the bitmap gets released.
    HGDIOBJ stock = SelectObject(first, bitmap);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "selected into two DCs at once";
    EXPECT_FALSE(DeleteObject(bitmap)) << "deleted while selected";
    // Getting the bitmap back shows that the refused calls above left it selected in the first DC.
    // Only now can it be deleted.
    EXPECT_EQ(SelectObject(first, stock), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "deleted twice";
    EXPECT_FALSE(BitBlt(GetDC(window), 0, 0, 1, 1, first, 0, 0, SRCCOPY)) << "blit from a DC holding no bitmap";
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_FALSE(DeleteDC(first));
}

TEST_F(GdiTest, ABlitFromAnotherThreadLandsAndWakesAWaiter) {
    UseFormat(PixelFormat::Rgb565);
    const FormatCase& f = kFormats[0];
    void* bits = nullptr;
    HBITMAP dib = MakeDib(f, 1, 1, &bits);
    ASSERT_NE(dib, nullptr);
    PutPixel(f, bits, 1, 0, 0, f.green);
    // Read before the thread starts; otherwise the blit could be counted already and the wait
    // would look for a second one.
    const auto before = mowra::device::PresentCount();
    std::thread game([&] { Blit(dib, 7, 7, 1, 1); });
    EXPECT_TRUE(mowra::device::WaitForPresent(before, 10000));
    // The present is signalled from inside Blit, which still has its DCs to release. The thread
    // also uses dib and the fixture by reference, so it must end before the test does.
    game.join();
    EXPECT_EQ(mowra::device::PresentedFrame().Pixel(7, 7), 0x00FF00u);
}

TEST_F(GdiTest, ScreenSizeSettingSizesTheFrameAndTheClientArea) {
    mowra::device::Settings s;
    s.screenWidth = 480;
    s.screenHeight = 640;
    Reset(s);
    // CreateWindow asks for 240 x 320, yet the client area is expected to be 480 x 640: the screen
    // setting decides, not the requested size.
    window = CreateWindow();
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 480);
    EXPECT_EQ(client.bottom, 640);
    const auto frame = mowra::device::PresentedFrame();
    EXPECT_EQ(frame.width, 480);
    EXPECT_EQ(frame.height, 640);
}

}  // namespace
}  // namespace platform_test

/*
 * Draws screens with the game's own code into a plain memory buffer, and searches screenshots for
 * known pictures. The constructor points the global back buffer and draw target at that buffer
 * before it creates the game; a screen is then made by preparing the game's state, running its
 * drawing and copying the pixels out with Grab. Engine y counts up from the bottom while image
 * rows count down from the top, so both halves flip y.
 */
#include "tests/e2e/expected_screens.h"

#include <cstring>

#include "app/input.h"
#include "game/screen_layout.h"
#include "gfx/blit.h"
#include "gfx/display.h"
#include "gfx/pixel_ops.h"
#include "gfx/screen.h"

ExpectedScreens::ExpectedScreens() : buffer_(kScreenPixels, 0) {
    InstallPixelOps(kfDirect888);
    BackBuffer = reinterpret_cast<std::uint8_t*>(buffer_.data());
    BackBufferSize = kScreenPixels * 4;
    DrawTarget = BackBuffer;
    ResetInput();
    game_ = std::make_unique<CGame>();
    game_->LoadSmallDigits();
    // Where the game's first board pass has left them.
    SetSurfacePos(*game_->imgExit, mowra::layout::kExitButton.x, mowra::layout::kExitButton.y);
    SetSurfacePos(*game_->imgExitPressed, mowra::layout::kExitButton.x, mowra::layout::kExitButton.y);
}

ExpectedScreens::~ExpectedScreens() {
    // These globals would otherwise keep pointing into buffer_ after it is freed.
    BackBuffer = nullptr;
    DrawTarget = nullptr;
}

RgbImage ExpectedScreens::Grab() const {
    RgbImage image;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    for (int row = 0; row < kScreenHeight; ++row) {
        for (int x = 0; x < kScreenWidth; ++x) {
            // The buffer holds the bottom row first, so image row 0 is buffer row kScreenHeight -
            // 1. Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
            const unsigned p = buffer_[static_cast<std::size_t>(kScreenHeight - 1 - row) * kScreenWidth + x];
            image.rgb.insert(image.rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                               static_cast<unsigned char>(p)});
        }
    }
    return image;
}

RgbImage ExpectedScreens::Board(const std::vector<int>& board, bool tutorialFrame) {
    CGame& g = *game_;
    // The length comes from the game's array, so the vector must hold at least that many ints.
    std::memcpy(g.current->board, board.data(), sizeof g.current->board);
    g.animating = 0;
    g.highlighting = 0;
    g.highlightPit = -1;
    g.selectedRow = 0;
    BeginFrame();
    g.DrawBoard(true);
    if (tutorialFrame) DrawSurface(*g.imgTutorialFrame, 0, 0);
    return Grab();
}

RgbImage ExpectedScreens::Result(int storeA, int storeB) {
    game_->current->board[6] = storeA;
    game_->current->board[13] = storeB;
    bool wasDown = false;
    game_->ResultPass(wasDown);
    return Grab();
}

RgbImage ExpectedScreens::Menu() {
    CGame::MenuVisit visit;
    game_->BeginMainMenu(visit);
    game_->MainMenuPass(visit);
    return Grab();
}

std::string TapAt(int x, int y) { return "tap " + std::to_string(x) + " " + std::to_string(320 - y) + "\n"; }

double Coverage(const RgbImage& shot, const CSurface& picture, int x, int y) {
    const DecodedImage& image = picture.image;
    const int w = static_cast<int>(image.width);
    const int h = static_cast<int>(image.height);
    int opaque = 0, shown = 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const unsigned char* p = &image.rgba[(static_cast<std::size_t>(r) * w + c) * 4];
            if (p[3] != 255) continue;
            const int sx = x + c;
            // (x, y) is the picture's lower left corner: on a screen 320 high, a picture 19 high
            // at y = 28 has its top row at 320 - 28 - 19 = 273.
            const int sy = kScreenHeight - y - h + r;
            // Pixels beyond the shot are left out of both counts, so a clipped picture can still
            // reach 1.0.
            if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
            ++opaque;
            shown += shot.Pixel(sx, sy) == (static_cast<unsigned>(p[0]) << 16 | p[1] << 8 | p[2]);
        }
    }
    return opaque == 0 ? 0.0 : static_cast<double>(shown) / opaque;
}

int ReadSmallDigit(const RgbImage& shot, ExpectedScreens& screens, int x, int y) {
    // The digit with the most ink among those shown whole.
    int best = -1, bestInk = -1;
    for (int d = 0; d < 10; ++d) {
        const CSurface& digit = *screens.CurrentGame().imgSmallDigit[d];
        // Equal counts divide to exactly 1.0, so one wrong pixel rules the digit out.
        if (Coverage(shot, digit, x, y) != 1.0) continue;
        int ink = 0;
        for (std::size_t i = 3; i < digit.image.rgba.size(); i += 4) ink += digit.image.rgba[i] == 255;
        // A digit whose opaque pixels all lie within another's also matches whole; the fuller one
        // wins.
        if (ink > bestInk) {
            best = d;
            bestInk = ink;
        }
    }
    return best;
}

int DifferingPixels(const RgbImage& a, const RgbImage& b) {
    // One more than a's pixel count, so a size mismatch is never 0, even for an empty image.
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) differing += a.Pixel(x, y) != b.Pixel(x, y);
    return differing;
}

/*
 * Builds the list of pictures a board or result screen should show, then compares a screenshot
 * with it pixel by pixel. BoardScreen and ResultScreen append entries in drawing order, and
 * Misplaced relies on that order: an entry later in the list counts as lying on top. Pictures come
 * from PackPicture, whose cache owns them, so entries hold plain pointers. Positions have y
 * growing upwards while picture and screenshot rows run downwards, so rows are flipped at each
 * lookup.
 */
#include "tests/e2e/layout_check.h"

#include <map>
#include <memory>
#include <utility>

#include "gfx/pack_format.h"
#include "mowra_config.h"

namespace layout_check {
namespace {

// Used to turn an engine y into a screenshot row: y 0 is row 319.
constexpr int kScreenH = 320;

// "data" pack entries.
constexpr int kBackground = 0, kExit = 3, kSeed = 5, kPit = 7, kStore = 8, kUndo = 10;

const DecodedImage& Data(const std::string& dir, int entry) { return PackPicture(dir, "data", entry); }
const DecodedImage& SmallDigit(const std::string& dir, int digit) { return PackPicture(dir, "ftdat", digit); }

// A pile: seed k in column k mod (lastColumn + 1) and row k div (lastColumn + 1),
// 18 across and 4 down, or 12 across and 1 down when compact.
void AddSeeds(std::vector<Placed>& out, const std::string& dir, int x, int y, int count, int lastColumn, bool compact,
              const std::string& what) {
    // With lastColumn 4, seed 7 falls in column 2 of row 1, so a pile that is not compact puts it
    // at x + 36, y - 4.
    const int across = compact ? 12 : 18, down = compact ? 1 : 4;
    for (int k = 0; k < count; ++k) {
        out.push_back({&Data(dir, kSeed), x + (k % (lastColumn + 1)) * across, y - (k / (lastColumn + 1)) * down,
                       what + " seed " + std::to_string(k)});
    }
}

// Small digits 16 apart; one digit sits at x + 8, the first of several at x.
void AddNumber(std::vector<Placed>& out, const std::string& dir, int x, int y, int value, const std::string& what) {
    // Returns before a minus sign could be taken for a digit.
    if (value < 0) return;
    const std::string digits = std::to_string(value);
    const int n = static_cast<int>(digits.size());
    // For 12 at x = 102, last is 118 and the digits land at 102 and 118; a lone 7 lands at 110.
    const int last = n == 1 ? x + 8 : x + 16 * (n - 1);
    for (int i = 0; i < n; ++i) {
        out.push_back({&SmallDigit(dir, digits[i] - '0'), last - 16 * (n - 1 - i), y, what + " digit " + digits[i]});
    }
}

int AlphaAt(const Placed& p, int ex, int ey) {
    const int w = static_cast<int>(p.picture->width), h = static_cast<int>(p.picture->height);
    const int c = ex - p.x, r = h - 1 - (ey - p.y);
    // Points outside the picture count as transparent, so it covers nothing there.
    if (c < 0 || r < 0 || c >= w || r >= h) return 0;
    return p.picture->rgba[(static_cast<std::size_t>(r) * w + c) * 4 + 3];
}

}  // namespace

const DecodedImage& PackPicture(const std::string& packDir, const std::string& pack, int entry) {
    static std::map<std::pair<std::string, int>, std::unique_ptr<DecodedImage>> cache;
    // The static cache keeps each image until the program exits, so returned references and the
    // pointers in Placed stay valid. A pack that does not open leaves an empty image here and is
    // not tried again.
    auto& slot = cache[{packDir + "/sc1_" + pack + ".pak", entry}];
    if (!slot) {
        slot = std::make_unique<DecodedImage>();
        FilePackSource source((packDir + "/sc1_" + pack + ".pak").c_str());
        if (source.IsOpen()) ReadPackPicture(source, static_cast<std::uint32_t>(entry), MOWRA_PACK_SEED, *slot);
    }
    return *slot;
}

// The board needs 14 entries: A's store is at 6 and B's at 13.
std::vector<Placed> BoardScreen(const std::string& dir, const std::vector<int>& b) {
    std::vector<Placed> out = {{&Data(dir, kBackground), 0, 0, "background"},
                               {&Data(dir, kStore), 89, -2, "B's store"},
                               {&Data(dir, kStore), 89, 250, "A's store"}};
    AddSeeds(out, dir, 97, 26, b[13], 2, true, "B's store");
    AddSeeds(out, dir, 97, 276, b[6], 2, true, "A's store");
    // The sides run in opposite directions: i = 5 gives y = 235 with pits 5 and 7, i = 0 gives y =
    // 10 with pits 0 and 12.
    for (int i = 5; i >= 0; --i) {
        const int y = 10 + 45 * i;
        out.push_back({&Data(dir, kPit), 2, y + 18, "left pit " + std::to_string(i)});
        out.push_back({&Data(dir, kPit), 140, y + 18, "right pit " + std::to_string(12 - i)});
        AddSeeds(out, dir, 4, y + 34, b[i], 4, false, "pit " + std::to_string(i));
        AddSeeds(out, dir, 142, y + 34, b[12 - i], 4, false, "pit " + std::to_string(12 - i));
    }
    out.push_back({&Data(dir, kUndo), 2, 292, "undo"});
    out.push_back({&Data(dir, kExit), 212, 292, "exit"});
    // The scores come after the store seeds so that their digits count as lying over them.
    AddNumber(out, dir, 102, 262, b[6], "A's score");
    AddNumber(out, dir, 102, 10, b[13], "B's score");
    return out;
}

std::vector<Placed> ResultScreen(const std::string& dir, int storeA, int storeB) {
    std::vector<Placed> out = {{&Data(dir, kBackground), 0, 0, "background"}};
    // Four seeds to a row: 24 seeds make 6 rows, the last at y = 140.
    AddSeeds(out, dir, 42, 160, storeA, 3, false, "A's pile");
    AddSeeds(out, dir, 120, 160, storeB, 3, false, "B's pile");
    AddNumber(out, dir, 61, 160, storeA, "A's count");
    AddNumber(out, dir, 141, 160, storeB, "B's count");
    return out;
}

std::vector<std::string> Misplaced(const RgbImage& shot, const std::vector<Placed>& screen) {
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const Placed& p = screen[i];
        const int w = static_cast<int>(p.picture->width), h = static_cast<int>(p.picture->height);
        if (w == 0) {
            faults.push_back(p.what + ": no picture in the pack");
            continue;
        }
        int checked = 0, differing = 0;
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const unsigned char* px = &p.picture->rgba[(static_cast<std::size_t>(r) * w + c) * 4];
                if (px[3] != 255) continue;  // blended with what lies under it
                const int ex = p.x + c, ey = p.y + (h - 1 - r);
                const int sy = kScreenH - 1 - ey;
                // Parts beyond the screen are skipped: the store at y = -2 has its two lowest rows
                // below the shot.
                if (ex < 0 || sy < 0 || ex >= shot.width || sy >= shot.height) continue;
                bool covered = false;
                // Even a faint pixel on top changes the colour, so any alpha above 0 counts as
                // cover.
                for (std::size_t j = i + 1; j < screen.size() && !covered; ++j)
                    covered = AlphaAt(screen[j], ex, ey) > 0;
                if (covered) continue;
                ++checked;
                differing += shot.Pixel(ex, sy) != (static_cast<unsigned>(px[0]) << 16 | px[1] << 8 | px[2]);
            }
        }
        // A picture with no pixel left to check gets no line.
        if (differing > 0)
            faults.push_back(p.what + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                             "): " + std::to_string(differing) + " of " + std::to_string(checked) + " pixels differ");
    }
    return faults;
}

}  // namespace layout_check

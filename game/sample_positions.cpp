#include "game/sample_positions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace mowra {
namespace {

// splitmix64: tiny, well mixed and identical everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

int RandomNonEmptyPit(const int board[14], int firstPit, Random& random) {
    int pits[kPitsPerSide];
    int n = 0;
    for (int p = firstPit; p < firstPit + kPitsPerSide; ++p)
        if (board[p] > 0) pits[n++] = p;
    return n == 0 ? -1 : pits[random.Below(n)];
}

}  // namespace

std::vector<MoveRecord> SampleReachablePositions(int seedsPerPit, int count, std::uint64_t seed) {
    std::vector<MoveRecord> positions;
    if (seedsPerPit <= 0 || count <= 0) return positions;
    positions.reserve(static_cast<std::size_t>(count));
    std::set<std::array<int, kBoardPlaces>> seen;
    Random random(seed);

    // Bounded: every game ends, and a game adds at most one position per turn
    // of side B; stop trying after many games that add nothing new.
    int fruitlessGames = 0;
    while (static_cast<int>(positions.size()) < count && fruitlessGames < 10000) {
        MoveRecord game;
        NewBoard(game, seedsPerPit);
        bool sideA = true;
        int firstPitOfATurn = 0;
        bool added = false;
        for (bool over = false; !over && static_cast<int>(positions.size()) < count;) {
            // Side B to move at the start of its turn: keep one position in four.
            if (!sideA && random.Below(4) == 0) {
                std::array<int, kBoardPlaces> key;
                std::copy(game.board, game.board + kBoardPlaces, key.begin());
                if (seen.insert(key).second) {
                    MoveRecord root{};
                    std::memcpy(root.board, game.board, sizeof root.board);
                    root.chain[0] = firstPitOfATurn;
                    positions.push_back(root);
                    added = true;
                }
            }
            // Play one whole turn of the side to move.
            bool first = true;
            for (;;) {
                const int pit = RandomNonEmptyPit(game.board, sideA ? 0 : 7, random);
                if (sideA && first) firstPitOfATurn = pit;
                first = false;
                const bool extra = Sow(game.board, pit);
                if (SweepIfGameOver(game.board)) {
                    over = true;
                    break;
                }
                if (!extra) break;
            }
            sideA = !sideA;
        }
        fruitlessGames = added ? 0 : fruitlessGames + 1;
    }
    return positions;
}

}  // namespace mowra

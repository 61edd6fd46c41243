// The exact values of every position with few seeds left in the pits, in one
// byte each, filled in the first time the search meets a position. Positions
// are numbered without gaps (all pit contents with 1 seed, then 2, ...), so
// there is no key to store and nothing is ever pushed out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "game/rules.h"

namespace mowra::solver {

class EndgameTable {
public:
    // The largest table whose bytes fit `bytes`: it holds every position with
    // up to MaxSeeds() seeds in the pits (0 when not even 1 seed fits).
    explicit EndgameTable(std::size_t bytes, int mostSeeds);
    ~EndgameTable();
    EndgameTable(const EndgameTable&) = delete;
    EndgameTable& operator=(const EndgameTable&) = delete;

    int MaxSeeds() const { return maxSeeds_; }
    // The value bytes, for a file: position IndexOf() at byte IndexOf().
    const std::uint8_t* Data() const { return values_; }
    std::uint8_t* MutableData() { return values_; }
    // Forgets every value.
    void Clear();
    std::size_t Bytes() const { return size_; }

    // The place of the position with pits b[0..5] (the side to move) and
    // b[7..12], holding `seeds` seeds (1..MaxSeeds()).
    std::size_t IndexOf(const int b[kPaddedBoardPlaces], int seeds) const;

    // Starts loading the value at `index`, which is read soon.
    void Prefetch(std::size_t index) const { __builtin_prefetch(&values_[index]); }

    // The exact value kept at `index`, or false. Threads may share the table:
    // a value is written whole, and two threads can only write the same one.
    bool Find(std::size_t index, int& value) const {
        // The compiler's atomic builtins: the browser build's library has no std::atomic_ref.
        const std::uint8_t slot = __atomic_load_n(&values_[index], __ATOMIC_RELAXED);
        value = static_cast<int>(slot) - 128;
        return slot != 0;  // 0 until a value is kept
    }
    void Keep(std::size_t index, int value) {
        __atomic_store_n(&values_[index], static_cast<std::uint8_t>(value + 128), __ATOMIC_RELAXED);
    }

    // How many positions hold exactly `seeds` seeds in twelve pits, and how
    // many fewer (the first index of those with `seeds`).
    static std::uint64_t PositionsWith(int seeds);
    static std::uint64_t PositionsBelow(int seeds);

    // Values are kept in a byte as value + 128, never 0: at most 127 seeds.
    static constexpr int kMostSeeds = 127;

private:
    int maxSeeds_ = 0;
    std::size_t size_ = 0;
    void* memory_ = nullptr;
    std::uint8_t* values_ = nullptr;
};

namespace endgame_index {

constexpr int kPits = 12;

// choose[n][k] for n up to the most seeds and the pits, k up to kPits.
struct Binomials {
    std::uint64_t c[EndgameTable::kMostSeeds + kPits + 1][kPits + 1] = {};
    constexpr Binomials() {
        for (int n = 0; n <= EndgameTable::kMostSeeds + kPits; ++n) {
            c[n][0] = 1;
            for (int k = 1; k <= kPits && k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k <= n - 1 ? c[n - 1][k] : 0);
        }
    }
};

// What divider i adds to a position's number when `before` seeds lie left of
// it: choose(before + i, i + 1), laid out by divider so that an index reads
// eleven independent entries; and where each count of seeds starts.
struct Ranks {
    std::uint64_t divider[kPits - 1][EndgameTable::kMostSeeds + 1] = {};
    std::uint64_t below[EndgameTable::kMostSeeds + 2] = {};
    constexpr Ranks() {
        const Binomials choose;
        for (int i = 0; i < kPits - 1; ++i)
            for (int before = 0; before <= EndgameTable::kMostSeeds; ++before)
                divider[i][before] = choose.c[before + i][i + 1];
        for (int seeds = 0; seeds <= EndgameTable::kMostSeeds + 1; ++seeds)
            below[seeds] = choose.c[seeds + kPits - 1][kPits];
    }
};
inline constexpr Ranks kRanks;

}  // namespace endgame_index

}  // namespace mowra::solver

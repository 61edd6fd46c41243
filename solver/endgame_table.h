// The exact values of every position with few seeds left in the pits, in one
// byte each, filled in the first time the search meets a position. Positions
// are numbered without gaps (all pit contents with 1 seed, then 2, ...), so
// there is no key to store and nothing is ever pushed out.
#pragma once

#include <cstddef>
#include <cstdint>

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
    std::size_t Bytes() const { return size_; }

    // The slot of the position with pits b[0..5] (the side to move) and
    // b[7..12], holding `seeds` seeds (1..MaxSeeds()).
    std::uint8_t& Slot(const int b[16], int seeds) { return values_[Index(b, seeds)]; }

    // A slot holds 0 until its value is known.
    static bool Known(std::uint8_t slot) { return slot != 0; }
    static int Decode(std::uint8_t slot) { return static_cast<int>(slot) - 128; }
    static std::uint8_t Encode(int value) { return static_cast<std::uint8_t>(value + 128); }

    // How many positions hold exactly `seeds` seeds in twelve pits.
    static std::uint64_t PositionsWith(int seeds);

private:
    std::size_t Index(const int b[16], int seeds) const;

    int maxSeeds_ = 0;
    std::size_t size_ = 0;
    void* memory_ = nullptr;
    std::uint8_t* values_ = nullptr;
};

}  // namespace mowra::solver

// A plain negamax over the rules library to the end of the game, to check the
// solver against: moves in pit order, alpha-beta with the full window at the
// top, and a map of the bounds proven for each position (its pits and the side
// to move: what a side can still gain does not depend on the stores). Without
// the map, or without pruning, games of 2 and 3 seeds a pit do not finish in
// minutes. Nothing is shared with the solver but the rules library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace mowra::solver_test {

using FullBoard = std::array<int, 14>;

class ReferenceMinimax {
public:
    // The final store difference, the side to move minus the other, with
    // perfect play from both sides.
    int Value(const FullBoard& board, bool sideB);
    // The same after the side to move plays `pit` (a pit of its own, not empty).
    int ValueAfter(const FullBoard& board, bool sideB, int pit);

    std::size_t Remembered() const { return gains_.size(); }

private:
    // What the side to move still gains on the other, stores aside: fail-soft
    // within (alpha, beta).
    int Gain(const FullBoard& board, bool sideB, int alpha, int beta);
    int GainAfter(const FullBoard& board, bool sideB, int pit, int alpha, int beta);

    struct Proven {
        int lower;
        int upper;
    };
    struct Key {
        std::uint64_t pitsA;  // six bytes: pits 0-5; bit 63: side B to move
        std::uint64_t pitsB;  // six bytes: pits 7-12
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.pitsA * 0x9e3779b97f4a7c15ull ^ k.pitsB; }
    };
    std::unordered_map<Key, Proven, KeyHash> gains_;
};

}  // namespace mowra::solver_test

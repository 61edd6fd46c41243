// Proven bounds on the value of positions, in a table of fixed size.
//
// A position is the twelve pits seen from the side to move (its own pits
// first); its value is what the side to move still gains on the other from
// here with perfect play. The stores do not matter: they only add to it.
// Every bound is proven (the solver searches to the end of the game), so two
// bounds of one position always hold together and are merged. Threads may
// share the table: a bucket is read and written under its lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mowra::solver {

// The twelve pits, one byte each: own pits 0-5, then the other side's 7-12.
struct PitKey {
    std::uint64_t low = 0;   // own pits 0-5, other pits 7-8
    std::uint32_t high = 0;  // other pits 9-12
    bool operator==(const PitKey&) const = default;
};

struct Bounds {
    int lower;
    int upper;
    int move;  // the pit that last proved a bound, or kNoMove
};

// One kept position, as a file holds it.
struct ProvenBounds {
    PitKey key;
    int lower;
    int upper;
    int move;
    int work;
};

class TranspositionTable {
public:
    static constexpr int kNoMove = 0xff;
    // Bounds kept in a byte: positions with more seeds in play are not kept.
    static constexpr int kMaxSeedsInPlay = 127;

    // A table starts this small, or at a sixteenth of its bytes when that is
    // less, and grows (Grow) as positions fill it: a small table stays in the
    // processor's address cache, and most solves never need more.
    static constexpr std::size_t kFirstBytes = std::size_t{64} << 20;

    // Takes at most `bytes` (at least one bucket of four positions). Memory is
    // zeroed lazily by the system, so an unused part costs nothing.
    explicit TranspositionTable(std::size_t bytes, std::size_t firstBytes = kFirstBytes);
    ~TranspositionTable();
    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;

    // Starts loading the bucket of `key`, which is looked up soon.
    void Prefetch(const PitKey& key) const;

    // The bounds kept for `key`, or false.
    bool Find(const PitKey& key, Bounds& bounds) const;

    // Keeps proven bounds for `key`, merged with any kept before. `work` (a
    // small number, larger for a bigger proof) decides what a full bucket
    // gives up: the position whose proof was cheapest. True when the
    // position took a free slot (the table holds one more).
    bool Keep(const PitKey& key, int lower, int upper, int move, int work);

    // Doubles the table within its bytes, every position moved to its new
    // bucket; false when it is already as large as it may be. Only while no
    // thread searches.
    bool Grow();
    bool CanGrow() const { return buckets_ * 2 <= maxBuckets_; }

    // Calls `visit` with every kept position; only while no thread searches.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (std::size_t i = 0; i < buckets_; ++i)
            for (const Entry& e : table_[i].entries)
                if (e.work != 0) visit(ProvenBounds{PitKey{e.low, e.high}, e.lower, e.upper, e.move, e.work});
    }

    std::size_t Capacity() const { return buckets_ * kWays; }
    std::size_t Bytes() const { return buckets_ * sizeof(Bucket); }
    std::size_t MaxBytes() const { return maxBuckets_ * sizeof(Bucket); }

private:
    static constexpr int kWays = 4;
    struct Entry {
        std::uint64_t low;
        std::uint32_t high;
        std::int8_t lower;
        std::int8_t upper;
        std::uint8_t move;
        std::uint8_t work;  // 0: the slot is free
    };
    struct alignas(64) Bucket {
        Entry entries[kWays];
    };
    static_assert(sizeof(Entry) == 16 && sizeof(Bucket) == 64);

    // Few locks, each on its own cache line: two threads rarely want the
    // same one, and the locks stay in the cache.
    static constexpr std::size_t kLocks = 4096;
    struct alignas(64) Lock {
        std::atomic<bool> held{false};
    };
    class Locked;

    std::size_t BucketIndex(const PitKey& key) const;

    std::unique_ptr<Lock[]> locks_;
    void* memory_ = nullptr;
    Bucket* table_ = nullptr;
    std::size_t buckets_ = 0;     // in use
    std::size_t maxBuckets_ = 0;  // taken from the system
};

}  // namespace mowra::solver

/*
 * Keeps proven bounds in buckets of four entries, reached by hashing a key onto the buckets in
 * use. Find and Keep take the lock chosen by the bucket's index, then scan its entries; buckets
 * 4096 apart share a lock. Memory for the largest size is reserved at construction, and Grow
 * spreads the entries over twice as many buckets of it. Grow takes no lock and changes the count
 * behind every index, so no other thread may use the table meanwhile.
 */
#include "solver/transposition_table.h"

#include "solver/table_memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace mowra::solver {

// Holds a bucket's lock while it lives.
class TranspositionTable::Locked {
public:
    // While another thread has the lock, the inner loop only reads, which spares the cache line
    // repeated writes. Acquire pairs with the destructor's release, so what the last holder wrote
    // is visible.
    explicit Locked(Lock& lock) : lock_(lock) {
        while (lock_.held.exchange(true, std::memory_order_acquire))
            while (lock_.held.load(std::memory_order_relaxed)) {
            }
    }
    ~Locked() { lock_.held.store(false, std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& lock_;
};

TranspositionTable::TranspositionTable(std::size_t bytes, std::size_t firstBytes)
    : locks_(std::make_unique<Lock[]>(kLocks)) {
    maxBuckets_ = std::max<std::size_t>(1, bytes / sizeof(Bucket));
    buckets_ = std::clamp<std::size_t>(std::min(firstBytes, bytes / 16) / sizeof(Bucket), 1, maxBuckets_);
    table_ = static_cast<Bucket*>(AllocateTable(maxBuckets_ * sizeof(Bucket), memory_));
}

// A position in bucket i of B buckets lies in bucket 2i or 2i+1 of 2B (the
// index is the hash's share of the bucket count). Moving the buckets from the
// last to the first, every bucket written to has been emptied already.
bool TranspositionTable::Grow() {
    if (!CanGrow()) return false;
    const std::size_t old = buckets_;
    // Set before the loop, since BucketIndex must give places in the doubled table.
    buckets_ = old * 2;
    for (std::size_t i = old; i-- > 0;) {
        const Bucket moving = table_[i];
        table_[i] = Bucket{};
        int filled[2] = {0, 0};
        for (const Entry& e : moving.entries) {
            if (e.work == 0) continue;
            const std::size_t to = BucketIndex(PitKey{e.low, e.high});
            const int half = to == 2 * i ? 0 : 1;
            table_[to].entries[filled[half]++] = e;
        }
    }
    return true;
}

TranspositionTable::~TranspositionTable() { std::free(memory_); }

// A hash of 2^63, halfway, gives bucket 500 of 1000.
std::size_t TranspositionTable::BucketIndex(const PitKey& key) const {
    std::uint64_t h = key.low * 0x9e3779b97f4a7c15ull ^ (key.high + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    h ^= h >> 29;
    // Maps the hash onto [0, buckets) without a power-of-two size.
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * buckets_) >> 64);
}

void TranspositionTable::Prefetch(const PitKey& key) const { __builtin_prefetch(&table_[BucketIndex(key)]); }

bool TranspositionTable::Find(const PitKey& key, Bounds& bounds) const {
    const std::size_t index = BucketIndex(key);
    const Bucket& bucket = table_[index];
    Locked locked(locks_[index % kLocks]);
    for (const Entry& e : bucket.entries) {
        // A free slot is all zeros and, without the work test, would match the key of twelve empty
        // pits.
        if (e.work != 0 && e.low == key.low && e.high == key.high) {
            bounds = {e.lower, e.upper, e.move};
            return true;
        }
    }
    return false;
}

bool TranspositionTable::Keep(const PitKey& key, int lower, int upper, int move, int work) {
    const std::size_t index = BucketIndex(key);
    Bucket& bucket = table_[index];
    // 0 marks a free slot, so a kept entry needs at least 1; 255 is the most its byte holds.
    work = std::clamp(work, 1, 255);
    Locked locked(locks_[index % kLocks]);
    Entry* victim = &bucket.entries[0];
    for (Entry& e : bucket.entries) {
        if (e.work != 0 && e.low == key.low && e.high == key.high) {
            // The tighter bound stays on each side: 2..10 merged with 4..12 becomes 4..10.
            e.lower = static_cast<std::int8_t>(std::max<int>(e.lower, lower));
            e.upper = static_cast<std::int8_t>(std::min<int>(e.upper, upper));
            if (move != kNoMove) e.move = static_cast<std::uint8_t>(move);
            e.work = static_cast<std::uint8_t>(std::max<int>(e.work, work));
            return false;
        }
        // Works of 9, 4, 0, 4 choose the third slot, as a free one counts 0; on a tie the earlier
        // slot goes.
        if (e.work < victim->work) victim = &e;
    }
    const bool wasFree = victim->work == 0;
    *victim = {key.low,
               key.high,
               static_cast<std::int8_t>(lower),
               static_cast<std::int8_t>(upper),
               static_cast<std::uint8_t>(move),
               static_cast<std::uint8_t>(work)};
    return wasFree;
}

}  // namespace mowra::solver

#include "solver/transposition_table.h"

#include "solver/table_memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace mowra::solver {

// Holds a bucket's lock while it lives.
class TranspositionTable::Locked {
public:
    explicit Locked(Lock& lock) : lock_(lock)
    {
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

TranspositionTable::TranspositionTable(std::size_t bytes) : locks_(std::make_unique<Lock[]>(kLocks))
{
    buckets_ = std::max<std::size_t>(1, bytes / sizeof(Bucket));
    table_ = static_cast<Bucket*>(AllocateTable(buckets_ * sizeof(Bucket), memory_));
}

TranspositionTable::~TranspositionTable() { std::free(memory_); }

std::size_t TranspositionTable::BucketIndex(const PitKey& key) const
{
    std::uint64_t h = key.low * 0x9e3779b97f4a7c15ull ^ (key.high + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
    h ^= h >> 29;
    // Maps the hash onto [0, buckets) without a power-of-two size.
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * buckets_) >> 64);
}

void TranspositionTable::Prefetch(const PitKey& key) const { __builtin_prefetch(&table_[BucketIndex(key)]); }

bool TranspositionTable::Find(const PitKey& key, Bounds& bounds) const
{
    const std::size_t index = BucketIndex(key);
    const Bucket& bucket = table_[index];
    Locked locked(locks_[index % kLocks]);
    for (const Entry& e : bucket.entries) {
        if (e.work != 0 && e.low == key.low && e.high == key.high) {
            bounds = {e.lower, e.upper, e.move};
            return true;
        }
    }
    return false;
}

void TranspositionTable::Keep(const PitKey& key, int lower, int upper, int move, int work)
{
    const std::size_t index = BucketIndex(key);
    Bucket& bucket = table_[index];
    work = std::clamp(work, 1, 255);
    Locked locked(locks_[index % kLocks]);
    Entry* victim = &bucket.entries[0];
    for (Entry& e : bucket.entries) {
        if (e.work != 0 && e.low == key.low && e.high == key.high) {
            e.lower = static_cast<std::int8_t>(std::max<int>(e.lower, lower));
            e.upper = static_cast<std::int8_t>(std::min<int>(e.upper, upper));
            if (move != kNoMove) e.move = static_cast<std::uint8_t>(move);
            e.work = static_cast<std::uint8_t>(std::max<int>(e.work, work));
            return;
        }
        if (e.work < victim->work) victim = &e;
    }
    *victim = {key.low, key.high, static_cast<std::int8_t>(lower), static_cast<std::int8_t>(upper),
               static_cast<std::uint8_t>(move), static_cast<std::uint8_t>(work)};
}

}  // namespace mowra::solver

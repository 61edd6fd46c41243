#include "solver/endgame_builder.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "game/rules.h"
#include "solver/proof_search.h"

namespace mowra::solver {

namespace {

// The twelve pits in the table's order, and how far each one is from its
// side's store (the pits next to the store are 5).
constexpr int kPlaces[12] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};
constexpr int kWeight[12] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5};

// How far the seeds have come: the sum of every seed's pit weight. A move
// that puts no seed in a store moves the mover's seeds only towards its store
// and raises this; every other move leaves fewer seeds in the pits. So within
// one count of seeds, positions of a higher progress never need those of a
// lower one, and a group of equal progress needs nothing of itself.
int MostProgress(int seeds) { return 5 * seeds; }

// Calls `visit` for every position with `seeds` seeds and `progress`
// progress, one side not empty (a position with an empty side is over).
template <typename Visit>
void ForEachPosition(int seeds, int progress, Visit&& visit)
{
    Node node{};
    // Pits left of `place` are set; `left` seeds and `toGo` progress remain.
    auto fill = [&](auto&& self, int place, int left, int toGo) -> void {
        if (place == 11) {
            if (toGo != left * kWeight[11]) return;
            node.b[kPlaces[11]] = left;
            bool ownSeeds = false;
            bool otherSeeds = false;
            for (int i = 0; i < kPitsPerSide; ++i) {
                ownSeeds = ownSeeds || node.b[i] > 0;
                otherSeeds = otherSeeds || node.b[i + 7] > 0;
            }
            if (ownSeeds && otherSeeds) visit(node);
            return;
        }
        // The rest of the pits can take between 0 and 5 per seed.
        for (int s = 0; s <= left; ++s) {
            const int rest = toGo - s * kWeight[place];
            if (rest < 0) break;
            if (rest > 5 * (left - s)) continue;
            node.b[kPlaces[place]] = s;
            self(self, place + 1, left - s, rest);
        }
        node.b[kPlaces[place]] = 0;
    };
    fill(fill, 0, seeds, progress);
}

// Positions are valued in batches: the children of a whole batch are found
// and their values asked of memory before any is read.
constexpr int kBatch = 32;

struct Pending {
    std::size_t at = 0;
    int moves = 0;
    std::size_t childAt[kPitsPerSide];
    int gain[kPitsPerSide];
    std::uint8_t kind[kPitsPerSide];  // kOver, kAgain or kOther
};
constexpr std::uint8_t kOver = 0;
constexpr std::uint8_t kAgain = 1;
constexpr std::uint8_t kOther = 2;

class GroupWorker {
public:
    explicit GroupWorker(EndgameTable& table) : table_(table) {}

    void Add(const Node& node, int seeds)
    {
        Pending& p = batch_[count_++];
        p.at = table_.IndexOf(node.b, seeds);
        p.moves = 0;
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (node.b[pit] == 0) continue;
            Child c;
            Play(node, seeds, pit, c);
            const int m = p.moves++;
            p.gain[m] = c.gain;
            p.kind[m] = c.over ? kOver : c.again ? kAgain : kOther;
            if (!c.over) {
                p.childAt[m] = table_.IndexOf(c.node.b, c.seeds);
                table_.Prefetch(p.childAt[m]);
            }
        }
        if (count_ == kBatch) Flush();
    }

    void Flush()
    {
        for (int i = 0; i < count_; ++i) {
            const Pending& p = batch_[i];
            int best = -1000;
            for (int m = 0; m < p.moves; ++m) {
                int v = p.gain[m];
                if (p.kind[m] != kOver) {
                    int child = 0;
                    table_.Find(p.childAt[m], child);  // an earlier group's: always there
                    v = p.kind[m] == kAgain ? v + child : v - child;
                }
                best = std::max(best, v);
            }
            table_.Keep(p.at, best);
        }
        done_ += static_cast<std::uint64_t>(count_);
        count_ = 0;
    }

    std::uint64_t Done() const { return done_; }

private:
    EndgameTable& table_;
    Pending batch_[kBatch];
    int count_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace

bool BuildEndgameTable(EndgameTable& table, int threads, const std::atomic<bool>* stop,
                       const std::function<void(const BuildProgress&)>& progress)
{
    BuildProgress state;
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) state.total += EndgameTable::PositionsWith(seeds);
    threads = std::max(1, threads);
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) {
        for (int progressed = MostProgress(seeds); progressed >= 0; --progressed) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
            // Each thread takes every threads-th position of the group; the
            // group's positions need only earlier groups.
            auto work = [&table, seeds, progressed, threads](int share, std::uint64_t& done) {
                GroupWorker worker(table);
                int turn = 0;
                ForEachPosition(seeds, progressed, [&](const Node& node) {
                    if (turn++ % threads == share) worker.Add(node, seeds);
                });
                worker.Flush();
                done = worker.Done();
            };
            std::vector<std::uint64_t> done(static_cast<std::size_t>(threads), 0);
            std::vector<std::thread> helpers;
            for (int share = 1; share < threads; ++share) {
                try {
                    helpers.emplace_back(work, share, std::ref(done[static_cast<std::size_t>(share)]));
                } catch (const std::system_error&) {
                    break;
                }
            }
            // Shares whose thread could not start are done here.
            for (int share = static_cast<int>(helpers.size()) + 1; share < threads; ++share)
                work(share, done[static_cast<std::size_t>(share)]);
            work(0, done[0]);
            for (std::thread& t : helpers) t.join();
            for (std::uint64_t d : done) state.done += d;
            if (progress) progress(state);
        }
        // Positions with an empty side are over: they are never looked up
        // but count as done.
        state.done = 0;
        for (int s = 1; s <= seeds; ++s) state.done += EndgameTable::PositionsWith(s);
        if (progress) progress(state);
    }
    return true;
}

}  // namespace mowra::solver

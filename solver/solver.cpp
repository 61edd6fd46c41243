#include "solver/solver.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "game/rules.h"
#include "solver/endgame_table.h"
#include "solver/proof_search.h"
#include "solver/transposition_table.h"

namespace mowra::solver {

namespace {

constexpr int kOwnStore = kStoreA;
constexpr int kOtherStore = kStoreB;

// Helpers search the top of the tree, down to this many seeds below the
// position's, in the other order; smaller positions are not worth a thread.
constexpr int kHelperOtherOrderSeeds = 6;
constexpr int kHelpersFromSeeds = 24;
// Threads split the moves of positions with this many seeds and more.
constexpr bool kSplitMoves = true;
constexpr int kSplitFromSeeds = 26;

// The position from the side to move, and the store difference so far.
Node RootOf(const int board[kBoardPlaces], Side toMove, int& storeDifference) {
    Node node{};
    std::memcpy(node.b, board, kBoardPlaces * sizeof(int));
    if (toMove == Side::kB) {
        for (int i = 0; i < kSideBOffset; ++i) std::swap(node.b[i], node.b[i + kSideBOffset]);
    }
    storeDifference = node.b[kOwnStore] - node.b[kOtherStore];
    node.b[kOwnStore] = 0;
    node.b[kOtherStore] = 0;
    return node;
}

// A position where one side has no seeds left is over: the rest are swept.
bool IsOver(const Node& node, int& sweptGain) {
    Node copy = node;
    if (!SweepIfGameOver(copy.b)) return false;
    sweptGain = copy.b[kOwnStore] - copy.b[kOtherStore];
    return true;
}

// A pit of the position seen from the side to move, as the board numbers it.
int BoardPit(int pit, Side toMove) { return toMove == Side::kB ? pit + kSideBOffset : pit; }

}  // namespace

Solver::Solver(std::size_t tableBytes, int endgameSeeds, int threads)
    : table_(std::make_unique<TranspositionTable>(tableBytes - tableBytes / 4)),
      endgame_(std::make_unique<EndgameTable>(tableBytes / 4, endgameSeeds)),
      search_(std::make_unique<ProofSearch>(*table_, *endgame_)),
      threads_(std::max(1, threads)),
      busy_(threads_ > 1 ? std::make_unique<BusyPositions>() : nullptr) {
    search_->SetTick([this] { Report(); });
}

Solver::~Solver() = default;

void Solver::UseEndgameTable(std::unique_ptr<EndgameTable> table) {
    endgame_ = std::move(table);
    search_ = std::make_unique<ProofSearch>(*table_, *endgame_);
    search_->SetTick([this] { Report(); });
    search_->SetStopFlags(stop_, nullptr);
}

void Solver::SetStopFlag(const std::atomic<bool>* stop) {
    stop_ = stop;
    search_->SetStopFlags(stop, nullptr);
}

void Solver::Report() {
    if (report_) report_(Progress{rootLower_, rootUpper_, helperNodes_ + search_->Nodes()});
}

void Solver::SetCheckpoint(std::chrono::steady_clock::duration every, std::function<void(const Progress&)> save) {
    checkpointEvery_ = every;
    save_ = std::move(save);
}

bool Solver::CheckpointDue() const {
    return inSolve_ && save_ && std::chrono::steady_clock::now() - lastCheckpoint_ >= checkpointEvery_;
}

void Solver::ForEachProven(const std::function<void(const ProvenBounds&)>& visit) const { table_->ForEach(visit); }

void Solver::AddProven(const ProvenBounds& b) {
    while (kept_ * 2 > table_->Capacity() && table_->Grow()) {
    }
    if (table_->Keep(b.key, b.lower, b.upper, b.move, b.work)) ++kept_;
}

int Solver::Prove(const Node& node, int seeds, int alpha, int beta) {
    for (;;) {
        if (CheckpointDue()) {
            save_(Progress{rootLower_, rootUpper_, helperNodes_ + search_->Nodes()});
            lastCheckpoint_ = std::chrono::steady_clock::now();
        }
        // The table grows while the positions it holds fill more than half
        // of it: between passes, and in a pass by stopping it and searching
        // again (what it proved is in the table, so little is done twice).
        while (kept_ * 2 > table_->Capacity() && table_->Grow()) {
        }
        const std::uint64_t addedBefore = search_->Added();
        // Within a pass once three quarters of it are taken: stopping a
        // pass costs, and a table that grows too eagerly is slower for
        // every solve that would have fitted. (The positions kept can never
        // outnumber the slots: a full bucket gives one up for each new one,
        // so growing only past the whole table never happened, and a long
        // pass kept the first 64 MB.) A checkpoint stops the pass the same way.
        // Every thread's new positions count: the helpers fill the same table.
        search_->SetGrowthCheck([this, addedBefore](std::uint64_t added) {
            const std::uint64_t helpers = helpersAdded_ ? helpersAdded_() : 0;
            return ((kept_ + added - addedBefore + helpers) * 4 > table_->Capacity() * 3 && table_->CanGrow()) ||
                   CheckpointDue();
        });
        const int value = SearchWithHelpers(node, seeds, alpha, beta);
        kept_ += search_->Added() - addedBefore;
        if (!search_->StoppedToGrow()) {
            stopped_ = search_->Stopped();
            return value;
        }
        search_->Resume();
    }
}

int Solver::SearchWithHelpers(const Node& node, int seeds, int alpha, int beta) {
    std::atomic<bool> done{false};
    std::vector<std::thread> helpers;
    const std::size_t helperCount = static_cast<std::size_t>(threads_ - 1);
    std::vector<std::uint64_t> helperNodes(helperCount);
    std::vector<std::unique_ptr<ProofSearch>> helperSearches;
    for (std::size_t i = 0; seeds >= kHelpersFromSeeds && i < helperCount; ++i) {
        auto helper = std::make_unique<ProofSearch>(*table_, *endgame_);
        helper->SetStopFlags(stop_, &done);
        if (kSplitMoves)
            helper->SetBusyPositions(busy_.get(), kSplitFromSeeds);
        else
            helper->SetOtherOrderFrom(seeds - kHelperOtherOrderSeeds);
        try {
            helpers.emplace_back([h = helper.get(), &node, seeds, alpha, beta, &nodes = helperNodes[i]] {
                h->Search(node, seeds, alpha, beta);
                nodes = h->Nodes();
            });
        } catch (const std::system_error&) {
            break;  // no thread to be had: the helpers there are (or none) do
        }
        helperSearches.push_back(std::move(helper));
    }
    helpersAdded_ = [&helperSearches] {
        std::uint64_t added = 0;
        for (const auto& h : helperSearches) added += h->Added();
        return added;
    };
    search_->SetBusyPositions(kSplitMoves && !helpers.empty() ? busy_.get() : nullptr, kSplitFromSeeds);
    const int value = search_->Search(node, seeds, alpha, beta);
    done = true;
    for (std::thread& t : helpers) t.join();
    helpersAdded_ = nullptr;
    for (std::size_t i = 0; i < helperNodes.size(); ++i) {
        helperNodes_ += helperNodes[i];
        nodesByHelper_[i] += helperNodes[i];
    }
    for (const auto& h : helperSearches) kept_ += h->Added();
    return value;
}

std::vector<std::uint64_t> Solver::ThreadNodes() const {
    std::vector<std::uint64_t> nodes{search_->Nodes()};
    nodes.insert(nodes.end(), nodesByHelper_.begin(), nodesByHelper_.end());
    return nodes;
}

// MTD(f): null-window searches close in on the value from both sides.
bool Solver::ExactValue(const Node& node, int& value, int lower, int upper) {
    const int seeds = SeedsInPlay(node);
    lower = std::max(lower, -seeds);
    upper = std::min(upper, seeds);
    int guess = 0;
    while (lower < upper) {
        const int beta = std::clamp(guess, lower + 1, upper);
        const int v = Prove(node, seeds, beta - 1, beta);
        if (stopped_) return false;
        if (v < beta)
            upper = v;
        else
            lower = v;
        guess = v;
        rootLower_ = rootSign_ > 0 ? rootBase_ + lower : rootBase_ - upper;
        rootUpper_ = rootSign_ > 0 ? rootBase_ + upper : rootBase_ - lower;
        Report();
    }
    value = lower;
    return true;
}

bool Solver::MoveAtLeast(const Node& node, int pit, int target, bool& holds) {
    Child c;
    Play(node, SeedsInPlay(node), pit, c);
    if (c.over) {
        holds = c.gain >= target;
        return true;
    }
    if (c.again) {
        const int t = target - c.gain;
        holds = Prove(c.node, c.seeds, t - 1, t) >= t;
    } else {
        const int t = c.gain - target;
        holds = Prove(c.node, c.seeds, t, t + 1) <= t;
    }
    return !stopped_;
}

bool Solver::MoveValueOf(const Node& node, int base, int pit, int& value) {
    Child c;
    Play(node, SeedsInPlay(node), pit, c);
    if (c.over) {
        value = c.gain;
        return true;
    }
    // Progress shows the bounds of this move's value.
    rootBase_ = base + c.gain;
    rootSign_ = c.again ? 1 : -1;
    rootLower_ = rootBase_ - c.seeds;
    rootUpper_ = rootBase_ + c.seeds;
    int childValue = 0;
    if (!ExactValue(c.node, childValue, -c.seeds, c.seeds)) return false;
    value = ValueOfMove(c, childValue);
    return true;
}

bool Solver::Start(const int board[kBoardPlaces], Side toMove, Node& root, int& storeDifference, int& sweptGain) {
    stopped_ = false;
    helperNodes_ = 0;
    nodesByHelper_.assign(static_cast<std::size_t>(threads_ - 1), 0);
    search_->Restart();
    root = RootOf(board, toMove, storeDifference);
    return IsOver(root, sweptGain);
}

Solution Solver::Solve(const int board[kBoardPlaces], Side toMove, int knownLower, int knownUpper) {
    Solution s;
    Node root;
    int base = 0;
    int swept = 0;
    if (Start(board, toMove, root, base, swept)) {
        s.complete = true;
        s.lower = s.upper = base + swept;
        s.threadNodes = ThreadNodes();
        return s;
    }
    rootBase_ = base;
    rootSign_ = 1;
    const int seeds = SeedsInPlay(root);
    rootLower_ = std::max(base - seeds, knownLower);
    rootUpper_ = std::min(base + seeds, knownUpper);
    int value = 0;
    inSolve_ = true;
    lastCheckpoint_ = std::chrono::steady_clock::now();
    const bool solved = ExactValue(root, value, rootLower_ - base, rootUpper_ - base);
    s.lower = rootLower_;
    s.upper = rootUpper_;
    if (solved) {
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (root.b[pit] == 0) continue;
            bool keeps = false;
            if (!MoveAtLeast(root, pit, value, keeps)) break;
            if (keeps) s.best.push_back(BoardPit(pit, toMove));
        }
        s.complete = !stopped_;
    }
    inSolve_ = false;
    s.nodes = helperNodes_ + search_->Nodes();
    s.threadNodes = ThreadNodes();
    return s;
}

Analysis Solver::Analyse(const int board[kBoardPlaces], Side toMove) {
    Analysis a;
    Node root;
    int base = 0;
    int swept = 0;
    if (!Start(board, toMove, root, base, swept)) {
        for (int pit = 0; pit < kPitsPerSide; ++pit) {
            if (root.b[pit] == 0) continue;
            int value = 0;
            if (!MoveValueOf(root, base, pit, value)) break;
            a.moves.push_back({BoardPit(pit, toMove), base + value});
        }
    }
    a.complete = !stopped_;
    a.nodes = helperNodes_ + search_->Nodes();
    a.threadNodes = ThreadNodes();
    return a;
}

}  // namespace mowra::solver

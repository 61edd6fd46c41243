// One depth-5 decision under callgrind, or the list of all of them.
//
//   search_decision list                  "index seeds position positions-searched" for
//                                         every depth-5 decision of the position sets
//   search_decision run INDEX fast|reference
//                                         only that decision is counted (callgrind
//                                         collection is switched on around it)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "bench/search/position_sets.h"
#include "bench/search/reference_search.h"
#include "game/search.h"

namespace {

constexpr int kDepth = 5;

// index counts within one seeds set, while the command line's INDEX counts through the whole list:
// with 200 positions a set, INDEX 205 is index 5 of the second set.
struct Decision {
    int seeds;
    int index;
    MoveRecord root;
};

// The order built here gives INDEX its meaning, so changing it makes numbers taken from an earlier
// list point at other positions.
std::vector<Decision> AllDecisions() {
    std::vector<Decision> all;
    for (int seeds : mowra::bench_search::kSeedsPerPit) {
        const auto roots = mowra::bench_search::PositionSet(seeds);
        for (size_t i = 0; i < roots.size(); ++i) all.push_back({seeds, static_cast<int>(i), roots[i]});
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Decision> all = AllDecisions();
    static CComputerSearch fast;
    static mowra::reference::ReferenceSearch reference;
    fast.searchDepth = reference.searchDepth = kDepth;

    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        for (size_t i = 0; i < all.size(); ++i) {
            // The listed position counts come from the fast engine alone; the reference runs only
            // when asked for by name.
            fast.ChooseComputerChain(all[i].root);
            std::printf("%zu %d %d %llu\n", i, all[i].seeds, all[i].index,
                        static_cast<unsigned long long>(fast.searchedPositions));
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) {
        char* end = nullptr;
        const long index = std::strtol(argv[2], &end, 10);
        const std::string which = argv[3];
        // A number with trailing text such as 12x leaves end short of the terminator and is
        // refused; one too large for long is clamped by strtol and fails the size check.
        if (*end != '\0' || index < 0 || index >= static_cast<long>(all.size()) ||
            (which != "fast" && which != "reference")) {
            std::fprintf(stderr, "search_decision: bad arguments\n");
            return 1;
        }
        const MoveRecord& root = all[static_cast<size_t>(index)].root;
        int count;
        std::uint64_t positions;
        // Zeroing drops what was counted before the decision. The toggle only flips collection, so
        // callgrind must start with it off, or the decision would be the part left out.
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        if (which == "fast") {
            count = fast.ChooseComputerChain(root);
            positions = fast.searchedPositions;
        } else {
            count = reference.ChooseComputerChain(root);
            positions = reference.searchedPositions;
        }
        CALLGRIND_TOGGLE_COLLECT;
        // Both engines print the same line, so two runs of one INDEX can be compared directly.
        std::printf("count=%d positions=%llu\n", count, static_cast<unsigned long long>(positions));
        return 0;
    }
    std::fprintf(stderr, "usage: search_decision list | run INDEX fast|reference\n");
    return 1;
}

// The whole endgame table: built without search from the smallest positions
// up, it agrees with the plain minimax, does not depend on the threads that
// built it, keeps only true values when stopped, changes no value the solver
// gives, and reads back from its file - which is refused when damaged, cut
// short, of another size or format, or out of step with the rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/endgame_builder.h"
#include "solver/endgame_file.h"
#include "solver/endgame_table.h"
#include "solver/proof_search.h"
#include "solver/solver.h"
#include "tests/solver/reference_minimax.h"

namespace {

using mowra::solver::Analysis;
using mowra::solver::BuildEndgameTable;
using mowra::solver::BuildProgress;
using mowra::solver::EndgameTable;
using mowra::solver::LoadEndgameTable;
using mowra::solver::SaveEndgameTable;
using mowra::solver::Side;
using mowra::solver::Solver;
using mowra::solver_test::FullBoard;
using mowra::solver_test::ReferenceMinimax;

// The reason a file was refused, or "" when it was taken.
std::string Refusal(const mowra::Result<void>& done) { return done ? "" : done.Failure().message; }

std::unique_ptr<EndgameTable> Built(int seeds, int threads) {
    auto table = std::make_unique<EndgameTable>(EndgameTable::PositionsBelow(seeds + 1), seeds);
    EXPECT_EQ(table->MaxSeeds(), seeds);
    EXPECT_TRUE(BuildEndgameTable(*table, threads, nullptr, {}));
    return table;
}

// `inPlay` seeds spread at random over the pits; the stores empty.
FullBoard RandomPits(std::mt19937& random, int inPlay) {
    FullBoard b{};
    std::uniform_int_distribution<int> pit(0, 11);
    for (int s = 0; s < inPlay; ++s) {
        const int p = pit(random);
        b[p < 6 ? p : p + 1] += 1;
    }
    return b;
}

bool SideEmpty(const FullBoard& b, int first) {
    for (int i = first; i < first + 6; ++i)
        if (b[i] > 0) return false;
    return true;
}

TEST(EndgameBuilder, ValuesMatchThePlainMinimax) {
    const auto table = Built(12, 2);
    ReferenceMinimax reference;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> seeds(1, 12);
    int compared = 0;
    while (compared < 400) {
        const int inPlay = seeds(random);
        const FullBoard b = RandomPits(random, inPlay);
        if (SideEmpty(b, 0) || SideEmpty(b, 7)) continue;
        int kept = 0;
        ASSERT_TRUE(table->Find(table->IndexOf(b.data(), inPlay), kept));
        int expected = reference.Value(b, false);
        EXPECT_EQ(kept, expected) << "position " << compared;
        ++compared;
    }
}

// The builder plays its moves with its own code, not the rules library's:
// each value must be the best of its moves as the rules play them, the
// children's values read from the table (so every value is then right, from
// the smallest up). Every position up to 9 seeds, a sample up to 14, and
// every one with a pit of 13 or 14 seeds (a whole lap round the board).
int BestOfMovesByTheRules(const EndgameTable& table, const mowra::solver::Node& node, int seeds) {
    int best = -1000;
    for (int pit = 0; pit < 6; ++pit) {
        if (node.b[pit] == 0) continue;
        mowra::solver::Child c;
        mowra::solver::Play(node, seeds, pit, c);
        int child = 0;
        if (!c.over) {
            EXPECT_TRUE(table.Find(table.IndexOf(c.node.b, c.seeds), child));
        }
        best = std::max(best, c.over ? c.gain : mowra::solver::ValueOfMove(c, child));
    }
    return best;
}

void ExpectBestOfMoves(const EndgameTable& table, const FullBoard& b, int seeds, int& compared) {
    if (SideEmpty(b, 0) || SideEmpty(b, 7)) return;
    mowra::solver::Node node{};
    std::copy(b.begin(), b.end(), node.b);
    int kept = 0;
    ASSERT_TRUE(table.Find(table.IndexOf(node.b, seeds), kept));
    ASSERT_EQ(kept, BestOfMovesByTheRules(table, node, seeds)) << "position " << compared;
    ++compared;
}

// Every board with `left` more seeds put in the pits from `pit` (0-11) on.
template <typename Visit>
void EveryBoard(FullBoard& b, int pit, int left, const Visit& visit) {
    const int at = pit < 6 ? pit : pit + 1;
    if (pit == 11) {
        b[at] = left;
        visit();
        b[at] = 0;
        return;
    }
    for (int here = 0; here <= left; ++here) {
        b[at] = here;
        EveryBoard(b, pit + 1, left - here, visit);
    }
    b[at] = 0;
}

TEST(EndgameBuilder, EveryValueIsTheBestOfItsMovesAsTheRulesPlayThem) {
    const auto table = Built(14, 2);
    int compared = 0;
    FullBoard b{};
    for (int seeds = 1; seeds <= 9; ++seeds)
        EveryBoard(b, 0, seeds, [&] { ExpectBestOfMoves(*table, b, seeds, compared); });
    EXPECT_GT(compared, 200000);
    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> count(10, 14);
    for (int sample = 0; sample < 20000; ++sample) {
        const int seeds = count(random);
        ExpectBestOfMoves(*table, RandomPits(random, seeds), seeds, compared);
    }
    int laps = 0;
    for (int big = 13; big <= 14; ++big) {
        for (int pit = 0; pit < 6; ++pit) {
            FullBoard one{};
            EveryBoard(one, 0, 14 - big, [&] {
                one[pit] += big;
                const int before = compared;
                ExpectBestOfMoves(*table, one, 14, compared);
                laps += compared - before;
                one[pit] -= big;
            });
        }
    }
    EXPECT_GT(laps, 20);
}

TEST(EndgameBuilder, ThreadsDoNotChangeAByte) {
    const auto one = Built(10, 1);
    const auto three = Built(10, 3);
    ASSERT_EQ(one->Bytes(), three->Bytes());
    EXPECT_EQ(std::memcmp(one->Data(), three->Data(), one->Bytes()), 0);
}

TEST(EndgameBuilder, AStoppedBuildKeepsOnlyTrueValues) {
    const auto whole = Built(10, 1);
    EndgameTable part(whole->Bytes(), 10);
    std::atomic<bool> stop{false};
    int reports = 0;
    EXPECT_FALSE(BuildEndgameTable(part, 2, &stop, [&](const BuildProgress& p) {
        EXPECT_LE(p.done, p.total);
        if (++reports == 5) stop = true;
    }));
    std::size_t known = 0;
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < part.Bytes(); ++i) {
        if (part.Data()[i] == 0) {
            ++unknown;
            continue;
        }
        ++known;
        ASSERT_EQ(part.Data()[i], whole->Data()[i]) << "index " << i;
    }
    EXPECT_GT(known, 0u);
    EXPECT_GT(unknown, known);  // stopped well before the end
}

// The solver with a whole table of up to 12 seeds gives the values it gives
// with its own small one, with a helper thread on the larger positions.
TEST(EndgameBuilder, AWholeTableChangesNoValueTheSolverGives) {
    Solver plain(std::size_t{16} << 20);
    Solver withTable(std::size_t{16} << 20, mowra::solver::kDefaultEndgameSeeds, 2);
    withTable.UseEndgameTable(Built(12, 2));
    std::mt19937 random(31);
#ifdef MOWRA_SANITIZED_BUILD
    constexpr int kPositions = 8;  // minutes under a sanitizer
    std::uniform_int_distribution<int> seeds(20, 28);
#else
    constexpr int kPositions = 40;
    std::uniform_int_distribution<int> seeds(13, 28);
#endif
    int largest = 0;
    std::uint64_t helperNodes = 0;
    for (int n = 0; n < kPositions; ++n) {
        const int inPlay = seeds(random);
        largest = std::max(largest, inPlay);
        FullBoard b = RandomPits(random, inPlay);
        b[6] = n;
        const Analysis p = plain.Analyse(b.data(), n % 2 ? Side::kB : Side::kA);
        const Analysis w = withTable.Analyse(b.data(), n % 2 ? Side::kB : Side::kA);
        ASSERT_TRUE(p.complete && w.complete);
        ASSERT_EQ(w.threadNodes.size(), 2u);
        helperNodes += w.threadNodes[1];
        ASSERT_EQ(p.moves.size(), w.moves.size());
        for (std::size_t i = 0; i < p.moves.size(); ++i) EXPECT_EQ(p.moves[i].value, w.moves[i].value) << n;
    }
    EXPECT_GE(largest, 24) << "no position large enough for the helper thread";
    EXPECT_GT(helperNodes, 0u) << "the helper thread never searched";
}

class EndgameFile : public testing::Test {
protected:
    // Per process: the same test may run in another build at the same time.
    std::string Path(const std::string& name) const {
        return testing::TempDir() + "/mowra_endgame_" + std::to_string(getpid()) + "_" + name;
    }

    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::vector<char>& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(EndgameFile, ReadsBackWhatWasWritten) {
    const auto table = Built(10, 2);
    const std::string path = Path("good");
    ASSERT_EQ(Refusal(SaveEndgameTable(path, *table)), "");
    EndgameTable read(table->Bytes(), 10);
    ASSERT_EQ(Refusal(LoadEndgameTable(path, read)), "");
    EXPECT_EQ(std::memcmp(read.Data(), table->Data(), table->Bytes()), 0);
    std::remove(path.c_str());
}

TEST_F(EndgameFile, RefusesWhatItCannotTrust) {
    const auto table = Built(10, 2);
    const std::string good = Path("source");
    ASSERT_EQ(Refusal(SaveEndgameTable(good, *table)), "");
    const std::vector<char> bytes = Bytes(good);
    const std::size_t header = mowra::solver::kEndgameFileHeaderBytes;

    // Values the rules disagree with, under a checksum that matches them.
    EndgameTable wrong(table->Bytes(), 10);
    std::memcpy(wrong.MutableData(), table->Data(), table->Bytes());
    for (std::uint64_t i = EndgameTable::PositionsBelow(5); i < EndgameTable::PositionsBelow(6); ++i)
        if (wrong.Data()[i] != 0) wrong.MutableData()[i] = static_cast<std::uint8_t>(256 - wrong.Data()[i]);
    const std::string outOfStep = Path("out_of_step");
    ASSERT_EQ(Refusal(SaveEndgameTable(outOfStep, wrong)), "");
    // A value no position with its seeds can have, under a matching checksum.
    EndgameTable impossible(table->Bytes(), 10);
    std::memcpy(impossible.MutableData(), table->Data(), table->Bytes());
    impossible.MutableData()[EndgameTable::PositionsBelow(3) + 1] = 128 + 9;
    const std::string beyond = Path("beyond");
    ASSERT_EQ(Refusal(SaveEndgameTable(beyond, impossible)), "");
    // A table of up to 9 seeds where 10 are wanted.
    const std::string smaller = Path("smaller");
    ASSERT_EQ(Refusal(SaveEndgameTable(smaller, *Built(9, 1))), "");

    std::vector<char> cut(bytes.begin(), bytes.end() - 1);
    std::vector<char> damaged = bytes;
    damaged.at(header + (bytes.size() - header) / 2) ^= 0x02;
    std::vector<char> format = bytes;
    format[8] = 2;
    const std::vector<char> text = {'h', 'e', 'l', 'l', 'o'};
    Write(Path("cut"), cut);
    Write(Path("damaged"), damaged);
    Write(Path("format"), format);
    Write(Path("text"), text);

    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {Path("missing"), "cannot read"},
        {Path("text"), "not an endgame table file"},
        {Path("format"), "another format (2)"},
        {smaller, "up to 9 seeds, not 10"},
        {Path("cut"), "wrong size"},
        {Path("damaged"), "checksum does not match"},
        {beyond, "a value that cannot be (9 with 3 seeds)"},
        {outOfStep, "does not agree with the rules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EndgameTable read(table->Bytes(), 10);
        const std::string error = Refusal(LoadEndgameTable(c.file, read));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;  // says which file
        for (std::size_t i = 0; i < read.Bytes(); ++i) ASSERT_EQ(read.Data()[i], 0) << "left values behind";
    }
    for (const char* name : {"source", "out_of_step", "beyond", "smaller", "cut", "damaged", "format", "text"})
        std::remove(Path(name).c_str());
}

}  // namespace

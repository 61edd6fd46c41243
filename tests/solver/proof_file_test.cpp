// A stopped solve's proof file: read back, the solve goes on from it to the
// same value with less work; a file that is damaged, cut short, of another
// format, position or rules is refused with its reason and gives the solver
// nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "solver/proof_file.h"
#include "solver/solver.h"

namespace {

using mowra::solver::LoadProofFile;
using mowra::solver::ProvenPosition;
using mowra::solver::SaveProofFile;
using mowra::solver::Side;
using mowra::solver::Solution;
using mowra::solver::Solver;

// The reason a file was refused, or "" when it was taken.
std::string Refusal(const mowra::Result<void>& done) { return done ? "" : done.Failure().message; }

constexpr std::size_t kTable = std::size_t{64} << 20;
constexpr std::size_t kHeader = mowra::solver::kProofFileHeaderBytes;

// Fills the twelve pits alike and leaves the stores at 6 and 13 empty, so 2 seeds a pit put 24 in
// play. The side to move and the bounds keep the defaults of ProvenPosition.
ProvenPosition NewGame(int seedsPerPit) {
    ProvenPosition p;
    for (int i = 0; i < 14; ++i) p.board[i] = i == 6 || i == 13 ? 0 : seedsPerPit;
    return p;
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The tests share one stopped solve with its file and one uninterrupted solve, both made once for
// the suite. They only read them: a test that needs another file writes it under its own name
// built from path_.
class ProofFile : public testing::Test {
protected:
    // A 2-seed game stopped after its second proven bound, and its file.
    static void SetUpTestSuite() {
        path_ = new std::string(testing::TempDir() + "/mowra_proof_" + std::to_string(getpid()));
        Solver solver(kTable);
        std::atomic<bool> stop{false};
        int reports = 0;
        solver.SetStopFlag(&stop);
        solver.SetProgress([&](const mowra::solver::Progress&) {
            // The flag is raised from inside the solve, on the second report, so the stop falls at
            // a point in the proof and not after a set time.
            if (++reports == 2) stop = true;
        });
        stopped_ = new Solution(solver.Solve(NewGame(2).board, Side::kA));
        ProvenPosition p = NewGame(2);
        p.lower = stopped_->lower;
        p.upper = stopped_->upper;
        ASSERT_EQ(Refusal(SaveProofFile(*path_, solver, p)), "");
        // A new solver that has read no file gives the full answer and the node count the other
        // solves are measured against.
        fresh_ = new Solution(Solver(kTable).Solve(NewGame(2).board, Side::kA));
    }
    static void TearDownTestSuite() {
        std::remove(path_->c_str());
        delete path_;
        delete stopped_;
        delete fresh_;
    }

    // Loads `bytes` as a file for a 2-seed game into a fresh solver.
    static bool Load(const std::vector<char>& bytes, std::string& error, Solver& solver,
                     ProvenPosition position = NewGame(2)) {
        // The bytes go to a file of their own, so path_ stays intact for the other tests. position
        // is a copy, so bounds read into it do not reach the caller; the error and the solver
        // carry the outcome.
        const std::string copy = *path_ + "_copy";
        Write(copy, bytes);
        error = Refusal(LoadProofFile(copy, solver, position));
        std::remove(copy.c_str());
        return error.empty();
    }

    static std::string* path_;
    static Solution* stopped_;
    static Solution* fresh_;
};

std::string* ProofFile::path_ = nullptr;
Solution* ProofFile::stopped_ = nullptr;
Solution* ProofFile::fresh_ = nullptr;

TEST_F(ProofFile, ASolveGoesOnFromItsFile) {
    ASSERT_FALSE(stopped_->complete);
    ASSERT_TRUE(fresh_->complete);
    Solver solver(kTable);
    ProvenPosition p = NewGame(2);
    ASSERT_EQ(Refusal(LoadProofFile(*path_, solver, p)), "");
    EXPECT_EQ(p.lower, stopped_->lower);
    EXPECT_EQ(p.upper, stopped_->upper);
    // A gap must be left between the bounds, or the resumed solve would have nothing left to
    // prove.
    EXPECT_LT(p.lower, p.upper);
    const Solution resumed = solver.Solve(p.board, Side::kA, p.lower, p.upper);
    ASSERT_TRUE(resumed.complete);
    EXPECT_EQ(resumed.lower, fresh_->lower);
    EXPECT_EQ(resumed.best, fresh_->best);
    // What the file held is not searched again.
    EXPECT_LT(resumed.nodes, fresh_->nodes);
}

TEST_F(ProofFile, AFileThatCannotBeTrustedIsRefusedWithItsReason) {
    const std::vector<char> good = Bytes(*path_);
    // More than 16 bytes, the size of an entry, must follow the header, so that the edit at
    // kHeader + 3 and the cut at the end both fall on entries.
    ASSERT_GT(good.size(), kHeader + 16);
    struct Case {
        const char* what;
        std::vector<char> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a proof file"});
    cases.push_back({"text", std::vector<char>(200, 'x'), "not a proof file"});
    // XOR with a nonzero mask is certain to change the byte, whatever it held, and each call
    // starts from a new copy of the good file. A format byte of 1 with mask 2 becomes 3, the
    // number the next case looks for.
    auto changed = [&](std::size_t at, char by) {
        std::vector<char> b = good;
        b[at] = static_cast<char>(b[at] ^ by);
        return b;
    };
    cases.push_back({"another format", changed(8, 2), "another format (3"});
    cases.push_back({"other rules", changed(17, 1), "other rules"});
    cases.push_back({"bounds that cannot be", changed(83, 0x40), "bounds that cannot be"});
    cases.push_back({"a byte of the checksum", changed(96, 1), "damaged"});
    cases.push_back(
        {"an entry's work", changed(good.size() - 1, static_cast<char>(0x80)), "damaged"});  // work is at most 64
    // The checksum is not redone after the edit, yet the expected reason is the impossible pits,
    // so that check has to speak before a checksum mismatch does.
    cases.push_back({"an entry's pits", changed(kHeader + 3, 0x7f), "cannot be"});
    std::vector<char> cut(good.begin(), good.end() - 16);
    cases.push_back({"cut short by an entry", cut, "wrong size"});
    std::vector<char> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte more", longer, "wrong size"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new solver for each case keeps entries taken in one from lowering the node count of
        // the next. The equality below also needs the table size used for fresh_ and a solve that
        // is repeatable.
        Solver solver(kTable);
        std::string error;
        EXPECT_FALSE(Load(c.bytes, error, solver));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Nothing was taken: the solve does all its own work.
        EXPECT_EQ(solver.Solve(NewGame(2).board, Side::kA).nodes, fresh_->nodes);
    }
}

TEST_F(ProofFile, AFileOfAnotherPositionIsRefused) {
    const std::vector<char> good = Bytes(*path_);
    // The first differs in its pits, the second only in the side to move, so the loader has to
    // compare both.
    for (const ProvenPosition& other : {NewGame(3), [] {
                                            ProvenPosition p = NewGame(2);
                                            p.toMove = Side::kB;
                                            return p;
                                        }()}) {
        Solver solver(kTable);
        std::string error;
        EXPECT_FALSE(Load(good, error, solver, other));
        EXPECT_NE(error.find("another position"), std::string::npos) << error;
    }
}

// A checkpoint stops the threads, writes, and the solve goes on to the same
// answer; every file written on the way reads back with bounds that hold.
TEST_F(ProofFile, CheckpointsOnTheWayChangeNoAnswer) {
    Solver solver(kTable, mowra::solver::kDefaultEndgameSeeds, 2);
    const std::string path = *path_ + "_checkpoint";
    int saves = 0;
    // A zero interval makes a checkpoint due whenever the solver looks for one. Each save
    // overwrites the same path, so the file read after the solve is the last one written.
    solver.SetCheckpoint(std::chrono::steady_clock::duration::zero(), [&](const mowra::solver::Progress& p) {
        ++saves;
        EXPECT_LE(p.lower, fresh_->lower);
        EXPECT_GE(p.upper, fresh_->lower);
        ProvenPosition position = NewGame(2);
        position.lower = p.lower;
        position.upper = p.upper;
        EXPECT_EQ(Refusal(SaveProofFile(path, solver, position)), "");
    });
    const Solution s = solver.Solve(NewGame(2).board, Side::kA);
    ASSERT_TRUE(s.complete);
    EXPECT_EQ(s.lower, fresh_->lower);
    EXPECT_EQ(s.best, fresh_->best);
    EXPECT_GT(saves, 3);
    Solver reader(kTable);
    ProvenPosition p = NewGame(2);
    ASSERT_EQ(Refusal(LoadProofFile(path, reader, p)), "");
    EXPECT_LE(p.lower, fresh_->lower);
    EXPECT_GE(p.upper, fresh_->lower);
    std::remove(path.c_str());
}

}  // namespace

// mowra-engine: the computer's choice for a position, from the command line.
//
//   mowra-engine choose DEPTH b0 ... b13   one position, side B to move
//   mowra-engine                           lines "DEPTH b0 ... b13" on standard input
//   mowra-engine bench                     fixed positions and depths: positions
//                                          searched and a checksum of the choices
//   mowra-engine solve|analyse ...         perfect play (solve_command.h)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "game/sample_positions.h"
#include "game/search.h"
#include "tools/common/command_line.h"
#include "tools/mowra-engine/position_input.h"
#include "tools/mowra-engine/slow_work_notice.h"
#include "tools/mowra-engine/solve_command.h"

namespace {

using mowra::engine_tool::InputFault;
using mowra::engine_tool::ParsePosition;
using mowra::engine_tool::Position;
using mowra::engine_tool::SlowWorkNotice;
using mowra::tool::kExitOk;

constexpr char kProgram[] = "mowra-engine";

// Kept apart from the details because RunBatch shows this part alone to someone who starts the
// program at a terminal without arguments.
constexpr char kUsage[] =
    "usage: mowra-engine choose DEPTH b0 ... b13\n"
    "       mowra-engine            (lines \"DEPTH b0 ... b13\" on standard input)\n"
    "       mowra-engine bench\n"
    "       mowra-engine solve [--side A|B] [--memory MB] [--threads N] [--endgame FILE|none]\n"
    "                          [--resume FILE|none] [--checkpoint S] [--time S] b0 ... b13 | --seeds N\n"
    "       mowra-engine solve --bench\n"
    "       mowra-engine analyse (the same options and position)\n"
    "       mowra-engine --help | --version\n";

// The limits, defaults and sizes in this text are written out by hand, not taken from the
// constants that govern them. The 22 in the endgame file's name, for one, follows
// solver::kBuiltEndgameSeeds in the code but not here.
constexpr char kDetails[] =
    "\n"
    "The computer opponent's choice of a whole turn, with side B (pits 7-12) to move.\n"
    "DEPTH is the search depth, 1 to 13 (the game plays at 1, 3 and 5); b0..b13 are\n"
    "the seeds in pits 0-5 (side A), A's store 6, pits 7-12 (side B), B's store 13.\n"
    "\n"
    "Each position gets one line:\n"
    "  count=N chain=p1,p2,... board=b0,...,b13\n"
    "  count  how many times the search replaced its choice (a later turn of equal\n"
    "         value replaces an earlier one): a trace of the search, not a score;\n"
    "         0 when side B has no seeds and so no move\n"
    "  chain  the pits B sows in its turn, in order (a last seed in B's store gives\n"
    "         another move); empty when B has no move\n"
    "  board  the board after the whole turn\n"
    "\n"
    "Without arguments each line of standard input is a position; blank lines are\n"
    "skipped. bench searches fixed positions at fixed depths and prints the positions\n"
    "searched and a checksum of the choices (the same on every run), and its time on\n"
    "standard error. A search still running after a second shows its time on\n"
    "standard error when that is a terminal (depth 13 can take minutes).\n"
    "\n"
    "solve finds the value of a position with perfect play from both sides, proven\n"
    "by searching to the end of the game; the side to move is A unless --side B.\n"
    "--seeds N solves a new game with N seeds a pit (1 to 10), A to move.\n"
    "  value=V best=p1,p2,... nodes=N ms=T\n"
    "  value  the final store difference, the side to move minus the other\n"
    "  best   every pit that keeps that value (empty when the game is over)\n"
    "  nodes  positions searched; ms the time taken\n"
    "analyse gives every legal pit its exact value (the value after playing it):\n"
    "  values=p1:v1,p2:v2,... nodes=N ms=T\n"
    "Both take at most 127 seeds in the pits. --memory MB bounds the table of\n"
    "proven values (default 4096 MB; the table starts at 64 MB and doubles as it\n"
    "fills, never past that; its size changes the speed, never a value).\n"
    "--threads N searches with N threads that share the table (default 2, or 1\n"
    "on a single core). A position with more than\n"
    "40 seeds in the pits is solved with the whole endgame table (the value of\n"
    "every position with up to 22 seeds: 522 MB of the --memory, when that is at\n"
    "least 1024): it is read from --endgame FILE (default\n"
    "$XDG_CACHE_HOME/mowra/endgame-22.bin or ~/.cache/mowra/endgame-22.bin), or\n"
    "built once (about two minutes) and written there; --endgame none goes without\n"
    "it. A damaged or out-of-date file is built again. Without a position they\n"
    "read lines \"[--side A|B] b0 ... b13\" or \"--seeds N\" from standard input.\n"
    "On a terminal standard error shows the bounds proven so far; Ctrl+C stops\n"
    "the search and prints \"stopped lower=L upper=U nodes=N ms=T\" (analyse: the\n"
    "pits done so far), exit status 130 (a kill, SIGTERM: 143). --time S stops it\n"
    "the same way after S seconds, exit status 0. A stopped solve keeps what it\n"
    "proved in --resume FILE (default: beside the endgame table, a file for each\n"
    "position; written also every --checkpoint S seconds, default 300) and the\n"
    "next solve of that position goes on from it; the file goes when the solve\n"
    "is complete, and one that is damaged or of another position is refused\n"
    "(exit status 1). --resume none keeps nothing. solve --bench solves fixed\n"
    "positions on one thread and prints their node total, the same on every run.\n"
    "\n"
    "Exit status: 0 done; 1 a position is not valid (the message says why) or a\n"
    "line of standard input cannot be used; 2 the command line is wrong (a word\n"
    "that is no number, a value out of range); 130 stopped by Ctrl+C; 143 stopped\n"
    "by SIGTERM.\n";

// Joined once before main runs. It lives until the program ends, so the c_str() pointers handed to
// the option and solve code stay valid.
const std::string kHelp = std::string(kUsage) + kDetails;

int Refuse(const std::string& message) { return mowra::tool::RefuseCommandLine(kProgram, message); }

// Where a long search shows that it is still running: standard error, when a
// person is watching it.
std::FILE* ProgressStream() { return isatty(STDERR_FILENO) ? stderr : nullptr; }

// The root record for side B to move: chain[0] names a pit of side A, as if A
// had just played.
MoveRecord RootFor(const Position& position) {
    // The braces matter: fields that are not filled in below start out initialised instead of
    // holding whatever was on the stack.
    MoveRecord root{};
    for (int i = 0; i < mowra::kBoardPlaces; ++i) root.board[i] = position.board[i];
    root.chain[0] = 0;
    return root;
}

// When moved is false nothing is read from chosen: the chain stays empty and the board shown is
// the root's, unchanged.
std::string Describe(int count, const MoveRecord& chosen, bool moved, const MoveRecord& root) {
    std::string out = "count=" + std::to_string(count) + " chain=";
    if (moved) {
        // top is the index of the last pit, not a count, hence the <=. With top 1 and a chain
        // starting 8, 11 the output is "chain=8,11"; with top 0 it is one pit.
        for (int i = 0; i <= chosen.top; ++i) {
            if (i > 0) out += ',';
            out += std::to_string(chosen.chain[i]);
        }
    }
    out += " board=";
    const int* board = moved ? chosen.board : root.board;
    for (int i = 0; i < mowra::kBoardPlaces; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(board[i]);
    }
    return out;
}

// Shared by the choose command and the batch. The search object belongs to the caller and is used
// again for the next line, so the depth is set anew here each time: every batch line carries its
// own. bestChain is read only after the search has run.
std::string Choose(CComputerSearch& search, const Position& position) {
    const MoveRecord root = RootFor(position);
    search.searchDepth = position.depth;
    int count = 0;
    {
        // The inner block ends the notice as soon as the search returns, before the result line is
        // built and printed. count is declared outside so that it outlives the block. The stream
        // is null when standard error is no terminal.
        SlowWorkNotice notice(ProgressStream(), "searching to depth " + std::to_string(position.depth));
        count = search.ChooseComputerChain(root);
    }
    // Side B without seeds has no move: nothing is played, the board stays.
    return Describe(count, *search.bestChain, count > 0, root);
}

int RunChoose(int argc, char** argv) {
    // Skips the program name and the word "choose". main comes here only with argc of at least 2,
    // so the range is valid; "choose" alone gives an empty list, which ParsePosition has to judge.
    std::vector<std::string> words(argv + 2, argv + argc);
    const auto position = ParsePosition(words);
    if (!position) {
        // The kind of fault decides the exit status: a wrongly formed command line goes through
        // Refuse and ends with 2, a well-formed but invalid position is a failure of the work and
        // ends with 1.
        if (position.Failure().fault == InputFault::kUsage) return Refuse("choose: " + position.Failure().message);
        return mowra::tool::ReportFailure(kProgram, position.Failure().message);
    }
    CComputerSearch search;
    std::printf("%s\n", Choose(search, *position).c_str());
    return kExitOk;
}

int RunBatch() {
    if (isatty(STDIN_FILENO)) {
        // Someone at a terminal: say what is expected rather than wait in silence.
        std::fputs(kUsage, stderr);
        std::fputs("Type one position a line, \"DEPTH b0 ... b13\"; Ctrl+D ends. mowra-engine --help tells more.\n",
                   stderr);
    }
    CComputerSearch search;
    std::string line;
    for (long lineNumber = 1; std::getline(std::cin, line); ++lineNumber) {
        std::vector<std::string> words = mowra::engine_tool::SplitWords(line);
        if (words.empty()) continue;  // blank lines are allowed
        const auto position = ParsePosition(words);
        if (!position) {
            // Sends out the earlier results before the message appears, so the message follows
            // them when both streams share one destination.
            std::fflush(stdout);
            // The first bad line ends the run, and the lines after it are not read. Unlike in
            // RunChoose, the kind of fault makes no difference: the command line was right, so the
            // status is that of a failure.
            return mowra::tool::ReportFailure(kProgram,
                                              mowra::engine_tool::BadInputLine(lineNumber, line, position.Failure()));
        }
        std::printf("%s\n", Choose(search, *position).c_str());
        // Flushed after each position, so a program that talks to this one through pipes gets its
        // answer before it has to send the next line.
        std::fflush(stdout);
    }
    // The end of the input is the normal way out, also when it held no position at all.
    return kExitOk;
}

// FNV-1a over the integers of every choice.
struct Checksum {
    std::uint64_t value = 0xcbf29ce484222325ull;
    // Feeds the value in as eight bytes, lowest first. The bytes are cut out by shifts, so the
    // result does not depend on the machine's byte order. 258 goes in as 2, 1 and six zeros. A
    // zero byte still multiplies, so leading zeros and added zeros count, and so does the order of
    // the calls.
    void Add(std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            value ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xff;
            value *= 0x100000001b3ull;
        }
    }
};

// Runs every set through one search object and prints a line for each, then the totals. Standard
// output holds only figures that depend on the search and its positions, so two runs can be
// compared word for word.
int RunBench() {
    struct Set {
        int seedsPerPit;
        int depth;
    };
    // Each pair is seeds in a pit, then depth. The checksum runs on through all sets in this
    // order, so adding, removing or moving a pair changes it even if the search has not changed.
    // With 25 positions asked for in each, the 12 sets come to at most 300 decisions if no sample
    // is larger than asked.
    const Set sets[] = {{4, 1}, {4, 3}, {4, 5}, {5, 1}, {5, 3}, {5, 5}, {6, 1}, {6, 3}, {6, 5}, {4, 7}, {5, 7}, {6, 7}};
    constexpr int kPositionsPerSet = 25;
    CComputerSearch search;
    Checksum checksum;
    std::uint64_t positionsSearched = 0;
    int decisions = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Set& set : sets) {
        // The last argument is the same for all sets and the depth is not passed, so {4, 1}, {4,
        // 3} and {4, 5} ask for the same sample and their position counts can be compared by
        // depth.
        const auto roots = mowra::SampleReachablePositions(set.seedsPerPit, kPositionsPerSet, 20240601);
        search.searchDepth = set.depth;
        std::uint64_t setPositions = 0;
        for (const MoveRecord& root : roots) {
            const int count = search.ChooseComputerChain(root);
            // Read straight after each search and summed, which relies on searchedPositions
            // standing for that one search and not for a running total.
            setPositions += search.searchedPositions;
            checksum.Add(count);
            // The length goes in ahead of the chain, so a pit number at the end of one chain
            // cannot be mistaken for the start of the board that follows it.
            checksum.Add(search.bestChain->top);
            for (int i = 0; i <= search.bestChain->top; ++i) checksum.Add(search.bestChain->chain[i]);
            for (int v : search.bestChain->board) checksum.Add(v);
            ++decisions;
        }
        // The count for each set shows where two runs part, which the single checksum at the end
        // cannot tell.
        std::printf("seeds=%d depth=%d decisions=%zu positions=%llu\n", set.seedsPerPit, set.depth, roots.size(),
                    static_cast<unsigned long long>(setPositions));
        positionsSearched += setPositions;
    }
    // The time covers drawing the samples and printing the lines as well as searching, so the rate
    // below is slightly under that of the search alone.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("total decisions=%d positions=%llu checksum=%016llx\n", decisions,
                static_cast<unsigned long long>(positionsSearched), static_cast<unsigned long long>(checksum.value));
    // Timing varies from run to run, so it stays off standard output.
    std::fprintf(stderr, "time %.3f s, %.0f positions/s\n", seconds,
                 seconds > 0 ? static_cast<double>(positionsSearched) / seconds : 0.0);
    return kExitOk;
}

}  // namespace

// The order of the tests matters. solve and analyse are split off first, then the standard options
// are answered, then the case without arguments, and only after that is argv[1] read as a command.
// Each step returns a status when it applies.
int main(int argc, char** argv) {
    // solve and analyse have options of their own.
    if (argc > 1 && (std::string(argv[1]) == "solve" || std::string(argv[1]) == "analyse")) {
        // Handed over before AnswerStandardOptions sees the words, which would refuse "--threads"
        // as an unknown option. The solve code gets the help text so that it can print the same
        // one.
        return mowra::engine_tool::RunSolveCommand(argc, argv, kHelp.c_str());
    }
    // Looks through all the words, not just the first, so "choose --help" prints the help. A word
    // such as "-1" does not count as an option and goes on to RunChoose, where ParsePosition deals
    // with it.
    if (const std::optional<int> status = mowra::tool::AnswerStandardOptions(kProgram, argc, argv, kHelp.c_str())) {
        return *status;
    }
    // Must come before argv[1] is turned into a string, because argv[1] is a null pointer when
    // there are no arguments.
    if (argc == 1) return RunBatch();
    const std::string command = argv[1];
    if (command == "choose") return RunChoose(argc, argv);
    if (command == "bench") {
        // Names only the first extra word. Extra words are refused rather than ignored, so nobody
        // takes the fixed bench for one that followed their arguments.
        if (argc > 2) return Refuse(std::string("bench takes no arguments, got '") + argv[2] + "'");
        return RunBench();
    }
    // The plain word is accepted beside --help, which AnswerStandardOptions has already dealt with
    // by now.
    if (command == "help") {
        std::fputs(kHelp.c_str(), stdout);
        return kExitOk;
    }
    return Refuse("unknown command '" + command + "'");
}

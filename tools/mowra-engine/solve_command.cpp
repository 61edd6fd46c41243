/*
 * Carries solve and analyse from the command line to one result line a position. Options are taken
 * out of the words first; what remains is a single position, or, when nothing remains, positions
 * are read from standard input. One solver serves the whole run, with results on standard output
 * and progress and messages on standard error. Signals and the time limit raise the same stop
 * flag, which the solver is given; an unfinished solve then saves its bounds, and its partial line
 * is printed before the exit status is chosen.
 */
#include "tools/mowra-engine/solve_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "solver/endgame_table.h"
#include "solver/signature.h"
#include "solver/solver.h"
#include "tools/common/command_line.h"
#include "tools/mowra-engine/endgame_cache.h"
#include "tools/mowra-engine/position_input.h"
#include "tools/mowra-engine/proof_keeper.h"
#include "tools/mowra-engine/solve_input.h"

namespace mowra::engine_tool {

namespace {

using Clock = std::chrono::steady_clock;
using mowra::tool::kExitFailure;
using mowra::tool::kExitOk;

constexpr char kProgram[] = "mowra-engine";
// The conventional status of a program that Ctrl+C (or a kill) ended.
constexpr int kExitInterrupted = 130;
// Both are 128 plus the signal's number: 128 + 2 for SIGINT, 128 + 15 for SIGTERM.
constexpr int kExitTerminated = 143;

// Shared by the signal handler, the time limit's thread, the solver and the building of the
// endgame table. Nothing here clears it: once set, the whole run winds down.
std::atomic<bool> interrupted{false};
std::atomic<int> stoppedBy{0};  // the signal, or 0 (--time)
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

// Does no more than store to lock-free atomics, because a signal handler may interrupt code that
// holds a lock or is in the middle of an allocation.
extern "C" void OnInterrupt(int signal) {
    stoppedBy.store(signal, std::memory_order_relaxed);
    interrupted.store(true, std::memory_order_relaxed);
}

// Ctrl+C and a kill (SIGTERM) stop the search instead of the program, while
// this lives: what was proven is then kept.
class InterruptCatcher {
public:
    InterruptCatcher() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        // The former actions are kept so that the destructor can put them back; from then on a
        // signal has its earlier effect again.
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptCatcher() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// --time S: stops the search once S seconds have passed, while this lives.
class TimeLimit {
public:
    // Zero means no limit: no thread starts, and the destructor sees that there is nothing to
    // join. The limit covers the whole run, not each position, since RunSolveCommand makes one
    // object before it reads any input line.
    explicit TimeLimit(std::size_t seconds) {
        if (seconds == 0) return;
        watcher_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait gives false only when the time ran out with over_ still unset. stoppedBy is
            // left at 0 then, which is how StoppedStatus tells this stop from a signal.
            if (!wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; }))
                interrupted.store(true, std::memory_order_relaxed);
        });
    }
    ~TimeLimit() {
        if (!watcher_.joinable()) return;
        {
            // Setting over_ under the mutex keeps the wake from falling between the watcher's
            // check and its sleep, where it would be lost and the join would last until the time
            // limit.
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        wake_.notify_one();
        watcher_.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    std::thread watcher_;
};

// A signal outranks the time limit: if the time runs out and Ctrl+C arrives before this is asked,
// the status is 130, not success.
int StoppedStatus() {
    switch (stoppedBy.load(std::memory_order_relaxed)) {
        case SIGINT: return kExitInterrupted;
        case SIGTERM: return kExitTerminated;
        default: return kExitOk;  // the time asked for is up: what was asked is done
    }
}

// "\rmowra-engine: solving: -4 <= value <= 12, 31.2M nodes, 3 s" on a
// terminal's standard error, once a second after the first second; erased at
// the end.
class ProgressLine {
public:
    // With standard error redirected out_ is null and nothing is drawn, so logs stay free of
    // control codes. The pointer `what` is kept, not copied, so its text must outlive this object.
    explicit ProgressLine(const char* what) : what_(what), out_(isatty(STDERR_FILENO) ? stderr : nullptr) {}
    ~ProgressLine() { Erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Called for each position, so that the seconds start at zero and the first bounds of a new
    // position are not taken for progress on the previous one.
    void Restart() {
        start_ = Clock::now();
        bounds_ = {0, 0};
    }

    void Show(const solver::Progress& p) {
        if (out_ == nullptr) return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
        // A long solve leaves a line for every bound it proves: the record
        // of when the bounds closed stays on the screen.
        const std::pair<int, int> bounds{p.lower, p.upper};
        // The first report only sets the baseline. If -4..12 was reported and 0..12 comes at 5 s,
        // a lasting "proven: 0 <= value <= 12" line is written; the same change within the first
        // second leaves none.
        if (seconds >= 1 && bounds != bounds_ && bounds_ != std::pair<int, int>{0, 0}) {
            std::fprintf(out_, "\r%s: proven: %d <= value <= %d after %lld s, %.1fM nodes\033[K\n", kProgram, p.lower,
                         p.upper, static_cast<long long>(seconds), static_cast<double>(p.nodes) / 1e6);
            // The newline moved the cursor to an empty row, so the live line must be redrawn there
            // even if this second was already shown.
            lastShown_ = -1;
        }
        bounds_ = bounds;
        // At most one redraw a second: reports at 2.1 s and 2.7 s both count as 2, and the second
        // one returns here.
        if (seconds < 1 || seconds == lastShown_) return;
        lastShown_ = seconds;
        std::fprintf(out_, "\r%s: %s: %d <= value <= %d, %.1fM nodes, %lld s\033[K", kProgram, what_, p.lower, p.upper,
                     static_cast<double>(p.nodes) / 1e6, static_cast<long long>(seconds));
        std::fflush(out_);
        shown_ = true;
    }

    void Erase() {
        // shown_ is set only after drawing, so a null out_ never gets past this line, and a second
        // call, as from the destructor after Answer, does nothing.
        if (!shown_) return;
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        shown_ = false;
        lastShown_ = -1;
    }

private:
    const char* what_;
    std::FILE* out_;
    Clock::time_point start_ = Clock::now();
    long long lastShown_ = -1;
    bool shown_ = false;
    std::pair<int, int> bounds_{0, 0};  // as last reported; 0, 0 before the first report
};

// The whole endgame table takes a quarter of this at most: with less memory
// the table of bounds would be too small for the positions it pays for.
constexpr std::size_t kBuiltEndgameMemoryFromMb = 1024;

// Where solve and analyse keep the whole endgame table, and when they use it.
class EndgameSetting {
public:
    EndgameSetting(std::string path, bool enabled, int threads)
        : path_(std::move(path)), enabled_(enabled), threads_(threads) {}

    bool Enabled() const { return enabled_; }

    // Gives `solver` the whole table before its first position large enough
    // to pay for it.
    void Prepare(solver::Solver& solver, const SolveRequest& request) {
        // Called before each position, but a table once attached serves all later ones, so loading
        // or building it is paid for at most once.
        if (!enabled_ || attached_) return;
        int inPlay = 0;
        for (int i = 0; i < kBoardPlaces; ++i)
            if (IsPit(i)) inPlay += request.board[i];
        // Only seeds in pits count, as the others are out of play: twelve pits of 4 make 48,
        // whatever the two remaining places hold.
        if (inPlay <= solver::kBuiltEndgameFrom) return;
        std::unique_ptr<solver::EndgameTable> table = LoadOrBuildEndgame(path_, threads_, &interrupted);
        if (table == nullptr) return;  // stopped: the solve stops at once too
        solver.UseEndgameTable(std::move(table));
        attached_ = true;
    }

private:
    std::string path_;
    bool enabled_;
    int threads_;
    bool attached_ = false;
};

std::string Milliseconds(Clock::time_point start) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// " by_thread=N0,N1,...": each thread's nodes, when there are helpers.
std::string ByThread(const std::vector<std::uint64_t>& threadNodes) {
    // One thread's count would only repeat nodes=. With two threads the field reads, for example,
    // " by_thread=900,100".
    if (threadNodes.size() < 2) return "";
    std::string field = " by_thread=";
    for (std::size_t i = 0; i < threadNodes.size(); ++i) field += (i > 0 ? "," : "") + std::to_string(threadNodes[i]);
    return field;
}

// kDone and kStopped both come with a line to print, the latter with what was found so far.
// kRefused comes with none: the reason is already on standard error.
enum class Outcome { kDone, kStopped, kRefused };

// Where solve keeps what it proved: --resume FILE, none, or the default.
struct ProofSetting {
    std::string path;  // "" for the default of each position
    bool enabled = true;
    std::chrono::seconds every{300};
};

// One output line for one position.
Outcome Answer(solver::Solver& solver, const SolveRequest& request, bool analyse, const ProofSetting& proofs,
               ProgressLine& progress, std::string& line) {
    const solver::Side side = request.sideB ? solver::Side::kB : solver::Side::kA;
    progress.Restart();
    const auto start = Clock::now();
    // Analysis neither reads nor writes a proof file, so it returns before the keeper is made.
    if (analyse) {
        const solver::Analysis a = solver.Analyse(request.board, side);
        progress.Erase();
        line = a.complete ? "values=" : "stopped values=";
        // Each move is written as pit:value, for example "values=2:4,5:-1".
        for (std::size_t i = 0; i < a.moves.size(); ++i) {
            if (i > 0) line += ',';
            line += std::to_string(a.moves[i].pit) + ":" + std::to_string(a.moves[i].value);
        }
        line += " nodes=" + std::to_string(a.nodes) + " ms=" + Milliseconds(start) + ByThread(a.threadNodes);
        return a.complete ? Outcome::kDone : Outcome::kStopped;
    }
    // An empty path makes the keeper do nothing. That is the result of --resume none, and also of
    // a default path when no cache folder can be named.
    ProofKeeper keeper(!proofs.enabled ? "" : proofs.path.empty() ? DefaultProofPath(request) : proofs.path);
    // The widest possible bounds stand for "nothing known". Load leaves them alone when there is
    // no file, and Solve then starts with them.
    int knownLower = INT_MIN;
    int knownUpper = INT_MAX;
    // An unusable file ends the run rather than being ignored: going on would overwrite or delete
    // it when the solve ends.
    if (const Result<void> loaded = keeper.Load(solver, request, knownLower, knownUpper); !loaded) {
        std::fprintf(stderr, "%s: %s (remove it to start afresh, or --resume none)\n", kProgram,
                     loaded.Failure().message.c_str());
        return Outcome::kRefused;
    }
    if (knownLower != INT_MIN)
        std::fprintf(stderr, "%s: going on from %s: %d <= value <= %d\n", kProgram, keeper.Path().c_str(), knownLower,
                     knownUpper);
    // The callback refers to this call's keeper and request. A failed save is only reported and
    // the search goes on; the leading newline keeps the message off the progress line.
    solver.SetCheckpoint(proofs.every, [&](const solver::Progress& p) {
        if (const Result<void> saved = keeper.Save(solver, request, p.lower, p.upper); !saved)
            std::fprintf(stderr, "\n%s: what was proven is not kept: %s\n", kProgram, saved.Failure().message.c_str());
    });
    const solver::Solution s = solver.Solve(request.board, side, knownLower, knownUpper);
    // The solver outlives this call, so the callback must go before the locals it refers to do.
    solver.SetCheckpoint({}, nullptr);
    progress.Erase();
    // A finished solve deletes its file, and a stopped one writes its last bounds, which may be
    // newer than the latest checkpoint. The path is tested first because Save also succeeds with
    // an empty path, and the message would then claim that something was kept.
    if (s.complete) {
        keeper.Remove();
    } else if (!keeper.Path().empty()) {
        if (const Result<void> saved = keeper.Save(solver, request, s.lower, s.upper))
            std::fprintf(stderr, "%s: what was proven is kept in %s; the same solve goes on from it\n", kProgram,
                         keeper.Path().c_str());
        else
            std::fprintf(stderr, "%s: what was proven is not kept: %s\n", kProgram, saved.Failure().message.c_str());
    }
    if (s.complete) {
        // In a complete solution the lower bound is the value itself, so a line may begin "value=4
        // best=2,5". A stopped one gives both bounds instead, as in "stopped lower=-4 upper=12".
        line = "value=" + std::to_string(s.lower) + " best=";
        for (std::size_t i = 0; i < s.best.size(); ++i) {
            if (i > 0) line += ',';
            line += std::to_string(s.best[i]);
        }
    } else {
        line = "stopped lower=" + std::to_string(s.lower) + " upper=" + std::to_string(s.upper);
    }
    line += " nodes=" + std::to_string(s.nodes) + " ms=" + Milliseconds(start) + ByThread(s.threadNodes);
    return s.complete ? Outcome::kDone : Outcome::kStopped;
}

// The solver's signature (solver/signature.h): a line a position, then the
// total that a change to the search must keep or update on purpose.
int RunSignature() {
    const auto start = Clock::now();
    const solver::Signature total = solver::RunSignature([](const solver::SignatureLine& l) {
        std::printf("%s: value=%d nodes=%llu\n", l.name.c_str(), l.value, static_cast<unsigned long long>(l.nodes));
        std::fflush(stdout);
    });
    std::printf("total positions=%d nodes=%llu values=%lld\n", total.positions,
                static_cast<unsigned long long>(total.nodes), total.values);
    // The time differs from run to run, so it has its own line and the total above can be compared
    // as it is.
    std::printf("ms=%s\n", Milliseconds(start).c_str());
    return kExitOk;
}

}  // namespace

// Works in a fixed order: help and version, --bench, options, position, memory, search. argv[1] is
// read unchecked, so argc must be at least 2.
int RunSolveCommand(int argc, char** argv, const char* help) {
    const std::string command = argv[1];
    const bool analyse = command == "analyse";
    std::vector<std::string> words(argv + 2, argv + argc);
    // Looks at every word before anything is judged, so --help works on an otherwise faulty
    // command line.
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            std::fputs(help, stdout);
            return kExitOk;
        }
        if (word == "--version") {
            tool::PrintVersion(kProgram);
            return kExitOk;
        }
    }
    // Recognised only as the first word after solve. Anywhere else it stays among the words and
    // ParseSolveWords refuses it as an unknown option.
    if (!analyse && !words.empty() && words[0] == "--bench") {
        if (words.size() > 1)
            return tool::RefuseCommandLine(kProgram, "solve --bench takes nothing else, got '" + words[1] + "'");
        return RunSignature();
    }
    std::size_t memoryMb = solver::kDefaultTableMegabytes;
    // Two threads are what was measured; more helpers would all try the
    // same other order.
    std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
    std::string endgamePath = DefaultEndgamePath();
    std::string resume;
    std::size_t checkpoint = 300;
    std::size_t timeLimit = 0;
    // Each call removes its option from words, so only the position with its --side or --seeds is
    // left. The lambda gives MOWRA_CHECK a function returning a Result to leave at the first bad
    // option.
    const Result<void> taken = [&]() -> Result<void> {
        MOWRA_CHECK(TakeCountOption(words, "--memory", kMaxMemoryMb, memoryMb));
        MOWRA_CHECK(TakeCountOption(words, "--threads", kMaxThreads, threads));
        MOWRA_CHECK(TakeTextOption(words, "--endgame", endgamePath));
        MOWRA_CHECK(TakeTextOption(words, "--resume", resume));
        MOWRA_CHECK(TakeCountOption(words, "--checkpoint", kMaxSeconds, checkpoint));
        return TakeCountOption(words, "--time", kMaxSeconds, timeLimit);
    }();
    if (!taken) return tool::RefuseCommandLine(kProgram, taken.Failure().message);
    ProofSetting proofs;
    // TakeTextOption refuses an empty value, so an empty resume can only mean that the option was
    // not given, and each position gets its default file.
    proofs.enabled = resume != "none";
    proofs.path = resume == "none" ? "" : resume;
    proofs.every = std::chrono::seconds(checkpoint);
    EndgameSetting endgame(endgamePath, endgamePath != "none" && memoryMb >= kBuiltEndgameMemoryFromMb,
                           static_cast<int>(threads));

    SolveRequest request;
    const bool fromInput = words.empty();
    // One file holds the proof of one position, so a named file cannot serve a list from standard
    // input, and analyse uses no proof file at all.
    if (!proofs.path.empty() && (fromInput || analyse))
        return tool::RefuseCommandLine(kProgram, "--resume FILE goes with one position to solve on the command line");
    if (!fromInput) {
        InputResult<SolveRequest> parsed = ParseSolveWords(words);
        if (!parsed) {
            const InputError& refused = parsed.Failure();
            if (refused.fault == InputFault::kUsage)
                return tool::RefuseCommandLine(kProgram, command + ": " + refused.message);
            return tool::ReportFailure(kProgram, refused.message);
        }
        request = *parsed;
    }

    std::unique_ptr<solver::Solver> solver;
    try {
        // The whole endgame table's memory comes out of the same setting.
        const std::size_t builtEndgameBytes =
            endgame.Enabled() ? solver::EndgameTable::PositionsBelow(solver::kBuiltEndgameSeeds + 1) : 0;
        // The shift turns megabytes into bytes, and the endgame table is charged one byte a
        // position. Its share is set aside even if no position turns out large enough to need it.
        // The 1024 MB threshold keeps the subtraction from going below zero.
        solver = std::make_unique<solver::Solver>((memoryMb << 20) - builtEndgameBytes, solver::kDefaultEndgameSeeds,
                                                  static_cast<int>(threads));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: cannot take %zu MB for the table (try a smaller --memory)\n", kProgram, memoryMb);
        return kExitFailure;
    }
    ProgressLine progress(analyse ? "analysing" : "solving");
    solver->SetProgress([&progress](const solver::Progress& p) { progress.Show(p); });
    solver->SetStopFlag(&interrupted);
    // Installed only now, so that during parsing and allocation Ctrl+C still ends the program in
    // the usual way.
    InterruptCatcher catcher;
    TimeLimit limit(timeLimit);

    std::string line;
    if (!fromInput) {
        endgame.Prepare(*solver, request);
        const Outcome outcome = Answer(*solver, request, analyse, proofs, progress, line);
        if (outcome == Outcome::kRefused) return kExitFailure;
        // A stopped search prints its partial line too; only the exit status differs.
        std::printf("%s\n", line.c_str());
        return outcome == Outcome::kDone ? kExitOk : StoppedStatus();
    }
    // The hint goes to standard error and only to a person typing, so piped output holds nothing
    // but results.
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Type one position a line, \"[--side A|B] b0 ... b13\" or \"--seeds N\"; Ctrl+D ends.\n");
    }
    std::string text;
    for (long lineNumber = 1; std::getline(std::cin, text); ++lineNumber) {
        const std::vector<std::string> lineWords = SplitWords(text);
        // Blank lines are skipped but still counted, so the number in an error message matches the
        // input.
        if (lineWords.empty()) continue;
        const InputResult<SolveRequest> parsed = ParseSolveWords(lineWords);
        if (!parsed) {
            std::fflush(stdout);
            // The first bad line ends the run; lines after it are not read.
            return tool::ReportFailure(kProgram, BadInputLine(lineNumber, text, parsed.Failure()));
        }
        const SolveRequest& lineRequest = *parsed;
        endgame.Prepare(*solver, lineRequest);
        const Outcome outcome = Answer(*solver, lineRequest, analyse, proofs, progress, line);
        if (outcome == Outcome::kRefused) return kExitFailure;
        std::printf("%s\n", line.c_str());
        // Flushed line by line, so a program on the other end of a pipe can read an answer before
        // it sends the next position.
        std::fflush(stdout);
        // The stop flag stays set, so any further position would be stopped too.
        if (outcome == Outcome::kStopped) return StoppedStatus();
    }
    return kExitOk;
}

}  // namespace mowra::engine_tool

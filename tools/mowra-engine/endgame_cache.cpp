/*
 * Hands out a complete endgame table, read from a file if that loads and built otherwise.
 * DefaultEndgamePath proposes the file, and LoadOrBuildEndgame tries it, builds when it must and
 * then saves. An empty path means no file at all: nothing is read and nothing is written. Trouble
 * with the file is reported on standard error but does not cost the caller the table.
 */
#include "tools/mowra-engine/endgame_cache.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "solver/endgame_builder.h"
#include "solver/endgame_file.h"
#include "solver/solver.h"

namespace mowra::engine_tool {

namespace {

constexpr char kProgram[] = "mowra-engine";
using Clock = std::chrono::steady_clock;

// The seed limit is part of the name, so a program built with another limit looks for another
// file.
std::string FileName() { return "endgame-" + std::to_string(solver::kBuiltEndgameSeeds) + ".bin"; }

}  // namespace

std::string DefaultEndgamePath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path is accepted; an empty or relative value falls through to HOME.
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/mowra/" + FileName();
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/mowra/" + FileName();
    return "";
}

std::unique_ptr<solver::EndgameTable> LoadOrBuildEndgame(const std::string& path, int threads,
                                                         const std::atomic<bool>* stop) {
    // PositionsBelow leaves out its own bound, hence the + 1: for a limit of 22 seeds the table
    // must have room for all positions below 23.
    auto table = std::make_unique<solver::EndgameTable>(
        solver::EndgameTable::PositionsBelow(solver::kBuiltEndgameSeeds + 1), solver::kBuiltEndgameSeeds);
    std::error_code exists;
    // With the error code exists does not throw; a path that cannot be examined counts as absent
    // and leads to a build.
    if (!path.empty() && std::filesystem::exists(path, exists)) {
        const auto loaded = solver::LoadEndgameTable(path, *table);
        if (loaded) return table;
        std::fprintf(stderr, "%s: %s; building it again\n", kProgram, loaded.Failure().message.c_str());
    }
    std::fprintf(stderr, "%s: building the endgame table (every position with up to %d seeds, %zu MB)%s%s\n", kProgram,
                 solver::kBuiltEndgameSeeds, table->Bytes() >> 20,
                 path.empty() ? "; no cache folder (HOME is not set), so it is not kept" : " once; it is kept in ",
                 path.c_str());
    std::FILE* terminal = isatty(STDERR_FILENO) ? stderr : nullptr;
    const auto start = Clock::now();
    long long lastShown = 0;
    auto show = [&](const solver::BuildProgress& p) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        // lastShown starts at 0, so nothing appears in the first second and at most one update in
        // each second after it.
        if (terminal == nullptr || seconds == lastShown) return;
        lastShown = seconds;
        // \r goes back to the start of the line and \033[K clears what a longer text left behind.
        std::fprintf(terminal, "\r%s: building the endgame table: %.0f%%, %lld s\033[K", kProgram,
                     100.0 * static_cast<double>(p.done) / static_cast<double>(p.total),
                     static_cast<long long>(seconds));
        std::fflush(terminal);
    };
    const bool built = solver::BuildEndgameTable(*table, threads, stop, show);
    if (terminal != nullptr && lastShown > 0) std::fputs("\r\033[K", terminal);
    // Leaves before the saving below, so a half-built table never reaches the file.
    if (!built) return nullptr;
    if (path.empty()) return table;
    std::error_code made;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has no parent folder; there is nothing to create then, and made stays
    // clear.
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "%s: the endgame table is not kept: %s: %s\n", kProgram, path.c_str(),
                     made.message().c_str());
    } else if (const auto saved = solver::SaveEndgameTable(path, *table); !saved) {
        std::fprintf(stderr, "%s: the endgame table is not kept: %s\n", kProgram, saved.Failure().message.c_str());
    }
    return table;
}

}  // namespace mowra::engine_tool

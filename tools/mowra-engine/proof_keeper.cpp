/*
 * Ties a solve request to a file that holds the bounds and solver state proven for it. The board
 * and side to move identify the position, and the same conversion serves loading and saving. An
 * empty path turns all three operations into successful no-ops, so callers need no separate
 * switch.
 */
#include "tools/mowra-engine/proof_keeper.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "solver/proof_file.h"

namespace mowra::engine_tool {

namespace {

solver::ProvenPosition PositionOf(const SolveRequest& request) {
    solver::ProvenPosition p;
    for (int i = 0; i < kBoardPlaces; ++i) p.board[i] = request.board[i];
    p.toMove = request.sideB ? solver::Side::kB : solver::Side::kA;
    return p;
}

}  // namespace

std::string DefaultProofPath(const SolveRequest& request) {
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Only an absolute path counts: a relative XDG_CACHE_HOME falls through to HOME.
    if (cache != nullptr && cache[0] == '/')
        folder = std::string(cache) + "/mowra/";
    else if (home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.cache/mowra/";
    else
        return "";
    std::string name = request.sideB ? "proof-B-" : "proof-A-";
    // The dots keep counts apart: 1,12 and 11,2 would otherwise both read 112.
    for (int i = 0; i < kBoardPlaces; ++i) name += (i > 0 ? "." : "") + std::to_string(request.board[i]);
    return folder + name + ".bin";
}

Result<void> ProofKeeper::Load(solver::Solver& solver, const SolveRequest& request, int& lower, int& upper) {
    std::error_code missing;
    // With no file, lower and upper stay as the caller set them, which is how Answer tells that
    // nothing was loaded.
    if (path_.empty() || !std::filesystem::exists(path_, missing)) return {};
    solver::ProvenPosition p = PositionOf(request);
    MOWRA_CHECK(solver::LoadProofFile(path_, solver, p));
    lower = p.lower;
    upper = p.upper;
    return {};
}

Result<void> ProofKeeper::Save(const solver::Solver& solver, const SolveRequest& request, int lower, int upper) {
    if (path_.empty()) return {};
    std::error_code made;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    // A bare file name has no parent folder, so there is nothing to create.
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    if (made) return Error{folder.string() + ": " + made.message()};
    solver::ProvenPosition p = PositionOf(request);
    p.lower = lower;
    p.upper = upper;
    return solver::SaveProofFile(path_, solver, p);
}

void ProofKeeper::Remove() {
    if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace mowra::engine_tool

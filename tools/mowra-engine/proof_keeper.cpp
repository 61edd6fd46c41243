#include "tools/mowra-engine/proof_keeper.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "solver/proof_file.h"

namespace mowra::engine_tool {

namespace {

solver::ProvenPosition PositionOf(const SolveRequest& request)
{
    solver::ProvenPosition p;
    for (int i = 0; i < kBoardPlaces; ++i) p.board[i] = request.board[i];
    p.toMove = request.sideB ? solver::Side::kB : solver::Side::kA;
    return p;
}

}  // namespace

std::string DefaultProofPath(const SolveRequest& request)
{
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache != nullptr && cache[0] == '/')
        folder = std::string(cache) + "/mowra/";
    else if (home != nullptr && home[0] == '/')
        folder = std::string(home) + "/.cache/mowra/";
    else
        return "";
    std::string name = request.sideB ? "proof-B-" : "proof-A-";
    for (int i = 0; i < kBoardPlaces; ++i) name += (i > 0 ? "." : "") + std::to_string(request.board[i]);
    return folder + name + ".bin";
}

bool ProofKeeper::Load(solver::Solver& solver, const SolveRequest& request, int& lower, int& upper, std::string& error)
{
    std::error_code missing;
    if (path_.empty() || !std::filesystem::exists(path_, missing)) return true;
    solver::ProvenPosition p = PositionOf(request);
    if (!solver::LoadProofFile(path_, solver, p, error)) return false;
    lower = p.lower;
    upper = p.upper;
    return true;
}

bool ProofKeeper::Save(const solver::Solver& solver, const SolveRequest& request, int lower, int upper,
                       std::string& error)
{
    if (path_.empty()) return true;
    std::error_code made;
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    if (made) {
        error = folder.string() + ": " + made.message();
        return false;
    }
    solver::ProvenPosition p = PositionOf(request);
    p.lower = lower;
    p.upper = upper;
    return solver::SaveProofFile(path_, solver, p, error);
}

void ProofKeeper::Remove()
{
    if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace mowra::engine_tool

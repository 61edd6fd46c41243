// Feeds arbitrary request paths to the static file lookup of --web: whatever
// it answers must be a regular file inside the served folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "server/web_site.h"

namespace {

// A small folder to serve, made once: two files, a subfolder, a hidden file.
const std::filesystem::path& Root() {
    static const std::filesystem::path root = [] {
        const auto dir = std::filesystem::temp_directory_path() / "mowra_fuzz_web_root";
        std::filesystem::create_directories(dir / "sub");
        std::ofstream(dir / "index.html") << "page";
        std::ofstream(dir / "sub" / "sc1_data.pak") << "pack";
        std::ofstream(dir / ".hidden") << "hidden";
        return std::filesystem::canonical(dir);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto file = mowra::server::StaticFilePath(Root(), path);
    if (!file) return 0;
    const std::string text = file->string();
    const std::string root = Root().string() + "/";
    if (text.compare(0, root.size(), root) != 0 || !std::filesystem::is_regular_file(*file)) __builtin_trap();
    if (file->filename().string().front() == '.') __builtin_trap();
    return 0;
}

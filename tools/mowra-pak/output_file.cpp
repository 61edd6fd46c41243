/*
 * Writes an output under a temporary name and renames it once complete. One error string runs
 * through writing, closing and renaming: once set, it blocks the rename and leads to removal of
 * the temporary file.
 */
#include "tools/mowra-pak/output_file.h"

#include <cerrno>
#include <cstring>

namespace mowra::pak_tool {

mowra::Result<void> WriteOutputFile(const std::string& path, const Writer& write) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return mowra::Error{"cannot write " + path + ": " + std::strerror(errno)};
    }
    std::string error = write(file);
    // Closes even after a failed write. Closing can fail too, as buffered bytes may be written
    // only then; an earlier error is kept.
    if (std::fclose(file) != 0 && error.empty()) {
        error = std::strerror(errno);
    }
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        std::remove(temporary.c_str());
        return mowra::Error{"cannot write " + path + ": " + error};
    }
    return {};
}

Writer BytesWriter(const std::vector<std::uint8_t>& bytes) {
    return [&bytes](std::FILE* file) -> std::string {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            return std::strerror(errno);
        }
        return {};
    };
}

}  // namespace mowra::pak_tool

#include "tools/mowra-pak/output_file.h"

#include <cerrno>
#include <cstring>

namespace mowra::pak_tool {

bool WriteOutputFile(const std::string& path, const Writer& write, std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    error = write(file);
    if (!error.empty()) {
        error = "cannot write " + path + ": " + error;
    }
    if (std::fclose(file) != 0 && error.empty()) {
        error = "cannot write " + path + ": " + std::strerror(errno);
    }
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
    }
    if (!error.empty()) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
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

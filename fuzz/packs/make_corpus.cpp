// Writes the seed corpus of fuzz_pack_loader: one pack per PNG variant, in
// the fuzzer's mode 0 (a leading 0 byte, then a pack of plain PNG entries).
//   make_packs_corpus DIR
#include <cstdio>
#include <string>
#include <vector>

#include "tests/packs/png_fixture.h"

namespace {

// Appends v high byte first: the shift runs 24, 16, 8, 0 and the cast keeps the low eight bits, so
// 3 becomes 00 00 00 03.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_packs_corpus DIR\n");
        return 1;
    }
    for (const auto& variant : packtest::AllVariants()) {
        const auto small = packtest::MakePicture(variant, 5, 4).png;
        const auto other = packtest::MakePicture(variant, 3, 7).png;
        std::vector<std::uint8_t> input = {0};
        // The count must match the three sizes that follow; the middle one is zero, so the pack
        // also holds an empty entry.
        PutBigEndian(input, 3);
        PutBigEndian(input, static_cast<std::uint32_t>(small.size()));
        PutBigEndian(input, 0);
        PutBigEndian(input, static_cast<std::uint32_t>(other.size()));
        // The table stores sizes but no offsets, so the pictures must follow in table order, back
        // to back; the empty entry adds no bytes.
        input.insert(input.end(), small.begin(), small.end());
        input.insert(input.end(), other.begin(), other.end());
        const std::string path = std::string(argv[1]) + "/" + variant.name + ".pak";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // Buffered bytes may only reach the disk at fclose, so its result counts as part of the
        // write.
        if (out == nullptr || std::fwrite(input.data(), 1, input.size(), out) != input.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

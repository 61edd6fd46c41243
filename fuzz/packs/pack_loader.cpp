// libFuzzer target for the pack loader: size table, entry lookup, key stream
// and PNG decoding, as the game runs them on every picture.
//
// The first byte picks a mode. Mode 0 takes the rest as a pack whose entries
// are plain PNG bytes and scrambles them first, the way mowra-pak writes
// them, so the fuzzer can reach the decoder with inputs it can reason about;
// mode 1 loads the rest exactly as stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/pack_format.h"
#include "mowra_config.h"

namespace {

constexpr std::uint32_t kMaxEntriesTried = 16;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void ScrambleEntries(std::vector<std::uint8_t>& pack) {
    MemoryPackSource source(pack.data(), pack.size());
    PackTable table;
    if (ReadPackTable(source, table) != PackStatus::Ok) {
        return;
    }
    for (std::uint32_t i = 0; i < table.count && i < kMaxEntriesTried; ++i) {
        if (table.EntryStatus(i) == PackStatus::Ok) {
            ScramblePackBytes(pack.data() + table.offsets[i], table.sizes[i], MOWRA_PACK_SEED);
        }
    }
}

void LoadEntry(const std::vector<std::uint8_t>& pack, std::uint32_t index) {
    MemoryPackSource source(pack.data(), pack.size());
    std::vector<std::uint8_t> stored;
    const PackStatus entryStatus = ReadPackEntry(source, index, stored);
    Check(entryStatus == PackStatus::Ok ? !stored.empty() && stored.size() <= pack.size() : stored.empty());

    DecodedImage picture;
    const PackStatus status = ReadPackPicture(source, index, MOWRA_PACK_SEED, picture);
    if (status == PackStatus::Ok) {
        Check(picture.width > 0 && picture.height > 0 && picture.width <= 65535 && picture.height <= 65535);
        Check(picture.rgba.size() == std::size_t{picture.width} * picture.height * 4);
    } else {
        Check(picture.width == 0 && picture.height == 0 && picture.rgba.empty());
    }
    Check((status == PackStatus::Ok || status == PackStatus::NotPicture) == (entryStatus == PackStatus::Ok));

    // The key stream restarts for every entry: a second load is identical.
    DecodedImage again;
    Check(ReadPackPicture(source, index, MOWRA_PACK_SEED, again) == status && again.rgba == picture.rgba);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<std::uint8_t> pack(data + 1, data + size);
    if ((data[0] & 1) == 0) {
        ScrambleEntries(pack);
    }
    MemoryPackSource source(pack.data(), pack.size());
    PackTable table;
    const PackStatus tableStatus = ReadPackTable(source, table);
    Check(table.sizes.size() == table.count && table.offsets.size() == table.count);
    Check(tableStatus != PackStatus::Ok || 4 + std::uint64_t{table.count} * 4 <= pack.size() || table.count == 0);

    const std::uint32_t tried = table.count < kMaxEntriesTried ? table.count : kMaxEntriesTried;
    for (std::uint32_t i = 0; i < tried; ++i) {
        LoadEntry(pack, i);
    }
    LoadEntry(pack, table.count);  // one past the last
    LoadEntry(pack, 0xFFFFFFFFu);
    return 0;
}

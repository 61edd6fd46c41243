/*
 * Reads and writes packs: a big-endian entry count, one big-endian 32-bit size per entry, then the
 * entries' bytes back to back, XORed with a key stream. Reading is layered: the table gives sizes
 * and offsets, the entry layer fetches stored bytes, the PNG layer unscrambles them and the
 * picture layer decodes them. A status other than Ok passes up through these layers unchanged.
 * Each read parses the table anew from the source, so no table is shared between calls. WritePack
 * builds the same layout with the same scrambling.
 */
#include "gfx/pack_format.h"

#include <cstring>
#include <limits>

#include "gfx/png_decode.h"

namespace {

std::uint32_t ReadBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void WriteBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

// XOR undoes itself, so one routine serves both reading and writing. The key stream restarts from
// the seed on each call, so an entry must be passed whole, from its first byte.
void ScramblePackBytes(std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    PackKeyStream keys(seed);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] ^= keys.Next();
    }
}

bool MemoryPackSource::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
    // Compared by subtraction because offset + size could wrap. With 10 bytes, offset 8 and size
    // 3, 3 > 2 refuses the read.
    if (offset > size_ || size > size_ - offset) {
        return false;
    }
    // memcpy must not be given a null pointer even for zero bytes.
    if (size != 0) {
        std::memcpy(out, data_ + offset, size);
    }
    return true;
}

FilePackSource::FilePackSource(const char* path) {
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) {
        return;
    }
    // long is 64 bits on the platforms we build for, so ftell sees big files.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long end = std::ftell(file_);
        // ftell returns -1 on failure; that becomes size 0, which ReadPackTable reports as
        // Truncated.
        size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
}

FilePackSource::~FilePackSource() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

// Seeks on every call, so reads may come in any order. A short read counts as failure and may
// leave out partly filled.
bool FilePackSource::ReadAt(std::uint64_t offset, void* out, std::size_t size) {
    if (file_ == nullptr || offset > size_ || size > size_ - offset) {
        return false;
    }
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(out, 1, size, file_) == size;
}

const char* PackStatusText(PackStatus status) {
    switch (status) {
        case PackStatus::Ok: return "ok";
        case PackStatus::Absent: return "absent";
        case PackStatus::Truncated: return "truncated";
        case PackStatus::ReadError: return "unreadable";
        case PackStatus::NotPicture: return "not a PNG picture";
    }
    return "unknown";
}

PackStatus PackTable::EntryStatus(std::uint32_t index) const {
    // The index test must come first: it guards the access to sizes.
    if (index >= count || sizes[index] == 0) {
        return PackStatus::Absent;
    }
    if (offsets[index] > fileSize || sizes[index] > fileSize - offsets[index]) {
        return PackStatus::Truncated;
    }
    return PackStatus::Ok;
}

PackStatus ReadPackTable(PackSource& source, PackTable& table) {
    table = PackTable{};
    table.fileSize = source.Size();
    if (table.fileSize < 4) {
        return PackStatus::Truncated;
    }
    std::uint8_t countBytes[4];
    if (!source.ReadAt(0, countBytes, sizeof countBytes)) {
        return PackStatus::ReadError;
    }
    const std::uint32_t count = ReadBigEndian32(countBytes);
    // A count with its top bit set is treated like zero: the table stays empty and EntryStatus
    // answers Absent for every index.
    if (count == 0 || (count & 0x80000000u) != 0) {
        return PackStatus::Ok;  // a pack with no entries
    }
    // Widened before multiplying: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
    // pass the check below.
    const std::uint64_t tableEnd = 4 + std::uint64_t{count} * 4;
    if (tableEnd > table.fileSize) {
        return PackStatus::Truncated;
    }

    // The table fits in the file, so this allocation is bounded by its size.
    std::vector<std::uint8_t> raw(std::size_t{count} * 4);
    if (!source.ReadAt(4, raw.data(), raw.size())) {
        return PackStatus::ReadError;
    }
    table.sizes.resize(count);
    table.offsets.resize(count);
    // Offsets are running sums of the sizes. Sizes 10, 0 and 5 give a table end of 16 and offsets
    // 16, 26 and 26.
    std::uint64_t offset = tableEnd;
    for (std::uint32_t i = 0; i < count; ++i) {
        table.sizes[i] = ReadBigEndian32(raw.data() + std::size_t{i} * 4);
        table.offsets[i] = offset;
        offset += table.sizes[i];  // at most 2^31 sizes of < 2^32: no overflow in 64 bits
    }
    table.count = count;
    return PackStatus::Ok;
}

PackStatus ReadPackEntry(PackSource& source, std::uint32_t index, std::vector<std::uint8_t>& stored) {
    stored.clear();
    PackTable table;
    PackStatus status = ReadPackTable(source, table);
    if (status == PackStatus::Ok) {
        status = table.EntryStatus(index);
    }
    if (status != PackStatus::Ok) {
        return status;
    }
    // EntryStatus has already placed the entry inside the file, so a corrupt size cannot ask for
    // more than the file's length.
    stored.resize(table.sizes[index]);
    if (!source.ReadAt(table.offsets[index], stored.data(), stored.size())) {
        stored.clear();
        return PackStatus::ReadError;
    }
    return PackStatus::Ok;
}

PackStatus ReadPackPng(PackSource& source, std::uint32_t index, std::uint32_t seed, std::vector<std::uint8_t>& png) {
    const PackStatus status = ReadPackEntry(source, index, png);
    if (status == PackStatus::Ok) {
        ScramblePackBytes(png.data(), png.size(), seed);
    }
    return status;
}

PackStatus ReadPackPicture(PackSource& source, std::uint32_t index, std::uint32_t seed, DecodedImage& picture) {
    picture = DecodedImage{};
    std::vector<std::uint8_t> png;
    const PackStatus status = ReadPackPng(source, index, seed, png);
    if (status != PackStatus::Ok) {
        return status;
    }
    // The format has no checksum, so bytes spoiled by a wrong seed are reported like an entry that
    // never was a PNG.
    return DecodePng(png.data(), png.size(), picture) ? PackStatus::Ok : PackStatus::NotPicture;
}

// Returns an empty string on success, else the reason. The caller keeps ownership of out, which
// may hold a partial pack after a failed write.
std::string WritePack(std::FILE* out, const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t seed) {
    if (entries.empty() || entries.size() >= 0x80000000u) {
        return "a pack holds 1 to 2147483647 entries";
    }
    std::vector<std::uint8_t> table(4 + entries.size() * 4);
    WriteBigEndian32(table.data(), static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Sizes are all checked before the first write, so an oversized entry leaves out
        // untouched.
        if (entries[i].size() > std::numeric_limits<std::uint32_t>::max()) {
            return "entry " + std::to_string(i) + " is larger than 4 GiB";
        }
        WriteBigEndian32(table.data() + 4 + i * 4, static_cast<std::uint32_t>(entries[i].size()));
    }
    if (std::fwrite(table.data(), 1, table.size(), out) != table.size()) {
        return "cannot write the size table";
    }
    std::vector<std::uint8_t> scrambled;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].empty()) {
            continue;  // an absent entry has a size and no bytes
        }
        // Scrambling works in place, so it is done on a copy to keep the caller's entries intact.
        scrambled = entries[i];
        ScramblePackBytes(scrambled.data(), scrambled.size(), seed);
        if (std::fwrite(scrambled.data(), 1, scrambled.size(), out) != scrambled.size()) {
            return "cannot write entry " + std::to_string(i);
        }
    }
    return {};
}

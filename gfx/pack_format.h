// The resource pack file format, shared by the game's loader and mowra-pak.
//
//   offset 0        entry count N, unsigned 32-bit big-endian (0, or the top
//                   bit set, means no entries)
//   offset 4        N entry sizes, unsigned 32-bit big-endian
//   offset 4 + 4N   the entries one after another; an entry of size 0 is absent
//
// Each entry is a PNG whose bytes are XORed with a key stream restarted from
// the build's seed for every entry. No magic, no version, no checksum: every
// count and size is checked against the real file size before it is used, so
// a lying or truncated pack never makes the reader allocate more than the file
// holds or read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/surface.h"

// The classic C-runtime rand() recurrence; key bytes are 0..254.
class PackKeyStream {
public:
    explicit PackKeyStream(std::uint32_t seed) : state_(seed) {}
    std::uint8_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<std::uint8_t>(((state_ >> 16) & 0x7FFFu) % 255u);
    }

private:
    std::uint32_t state_;
};

// XORs size bytes with the key stream started at seed. Its own inverse: the
// same call scrambles a PNG for a pack and descrambles an entry read back.
void ScramblePackBytes(std::uint8_t* data, std::size_t size, std::uint32_t seed);

// Random access to the bytes of a pack, from a file or from memory.
class PackSource {
public:
    virtual ~PackSource() = default;
    virtual std::uint64_t Size() const = 0;
    // False when the bytes cannot all be read.
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size) = 0;
};

class MemoryPackSource final : public PackSource {
public:
    MemoryPackSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Owns a file opened with fopen(path, "rb"); closes it when destroyed.
class FilePackSource final : public PackSource {
public:
    explicit FilePackSource(const char* path);
    ~FilePackSource() override;
    FilePackSource(const FilePackSource&) = delete;
    FilePackSource& operator=(const FilePackSource&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

enum class PackStatus {
    Ok,
    Absent,      // index beyond the last entry, or an entry of size 0
    Truncated,   // the size table or the entry reaches past the end of the file
    ReadError,   // the file could not be read
    NotPicture,  // the entry's bytes are not a PNG this decoder accepts
};

const char* PackStatusText(PackStatus status);

struct PackTable {
    std::uint32_t count = 0;             // 0 when the count field means no entries
    std::vector<std::uint32_t> sizes;    // count sizes
    std::vector<std::uint64_t> offsets;  // where each entry starts
    std::uint64_t fileSize = 0;

    // Ok, Absent or Truncated for entry index.
    PackStatus EntryStatus(std::uint32_t index) const;
};

// Reads the count and the size table. Truncated when the file cannot hold the
// table its count announces; the table is then left empty.
PackStatus ReadPackTable(PackSource& source, PackTable& table);

// Entry index as stored (still scrambled).
PackStatus ReadPackEntry(PackSource& source, std::uint32_t index, std::vector<std::uint8_t>& stored);

// Entry index descrambled with seed: the PNG bytes.
PackStatus ReadPackPng(PackSource& source, std::uint32_t index, std::uint32_t seed, std::vector<std::uint8_t>& png);

// Entry index descrambled and decoded. On any status but Ok the picture is 0 x 0.
PackStatus ReadPackPicture(PackSource& source, std::uint32_t index, std::uint32_t seed, DecodedImage& picture);

// Writes a pack of the given entries (an empty entry is absent), scrambled
// with seed. Returns an empty string on success, otherwise what went wrong.
std::string WritePack(std::FILE* out, const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t seed);

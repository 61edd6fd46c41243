/*
 * Carries a solver's proven bounds for one position through a file, so that a later solver can
 * start with them. Saving walks the bounds twice, first to count them for the header and then to
 * write them, and puts the checksum in last. Both readers wrap their source in a read and a rewind
 * function and share CheckHeader and TakeEntries, which checks the whole body before any bound
 * reaches the solver. They work on a copy of the caller's position and store it back, with the
 * file's lower and upper bounds, only when everything passed.
 */
#include "solver/proof_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "game/rules.h"
#include "solver/file_bytes.h"
#include "solver/transposition_table.h"

namespace mowra::solver {

namespace {

using namespace file_bytes;

constexpr char kMagic[8] = {'M', 'O', 'W', 'R', 'A', 'P', 'R', 'F'};
constexpr std::uint32_t kFormat = 1;
// Twelve pit counts, lower, upper, move and work, one byte each. Being a multiple of 8, it keeps
// each chunk whole words for Checksum.
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kChecksumAt = 96;
// Entries are read and written this many at a time.
constexpr std::size_t kChunkEntries = 1 << 16;

// A bound goes in as 32 bits of two's complement: -3 is stored as 4294967293, and narrowing to 32
// bits before the signed cast gives -3 back.
std::int32_t GetSigned(const std::uint8_t* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittle(at, 4)));
}

// Eight bytes at a time, each mixed in by a multiply: any changed byte
// changes it. Fed in pieces of whole words.
class Checksum {
public:
    void Add(const std::uint8_t* data, std::size_t size) {
        // Fewer than 8 bytes at the end would be left out, so callers pass multiples of 8. The
        // state carries over, so where the data is cut into pieces does not change the sum.
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            h_ = (h_ ^ word) * 0x9e3779b97f4a7c15ull;
            h_ ^= h_ >> 32;
        }
    }
    std::uint64_t Value() const { return h_; }

private:
    std::uint64_t h_ = 0x6d6f7772612d7072ull;
};

void PutEntry(std::uint8_t* at, const ProvenBounds& b) {
    PutLittle(at, b.key.low, 8);
    PutLittle(at + 8, b.key.high, 4);
    at[12] = static_cast<std::uint8_t>(static_cast<std::int8_t>(b.lower));
    at[13] = static_cast<std::uint8_t>(static_cast<std::int8_t>(b.upper));
    at[14] = static_cast<std::uint8_t>(b.move);
    at[15] = static_cast<std::uint8_t>(b.work);
}

// An entry as the solver could have written it: twelve counts with seeds on
// both sides, bounds within what those seeds allow, a move of a pit that
// holds seeds, some work.
bool GetEntry(const std::uint8_t* at, ProvenBounds& b) {
    b.key.low = GetLittle(at, 8);
    b.key.high = static_cast<std::uint32_t>(GetLittle(at + 8, 4));
    b.lower = static_cast<std::int8_t>(at[12]);
    b.upper = static_cast<std::int8_t>(at[13]);
    b.move = at[14];
    b.work = at[15];
    int pits[12];
    int seeds = 0;
    int own = 0;
    for (int i = 0; i < 12; ++i) {
        // The key holds one count per byte, the first eight in `low` and the last four in `high`:
        // pit 2 is bits 16..23 of `low`, pit 9 bits 8..15 of `high`.
        pits[i] = static_cast<int>(i < 8 ? b.key.low >> (8 * i) & 0xff : b.key.high >> (8 * (i - 8)) & 0xff);
        seeds += pits[i];
        if (i < kPitsPerSide) own += pits[i];
    }
    if (own == 0 || own == seeds || seeds > TranspositionTable::kMaxSeedsInPlay) return false;
    if (b.lower > b.upper || b.lower < -seeds || b.upper > seeds || b.work == 0) return false;
    // The range test comes first: `move` is a raw byte up to 255, and `pits` has twelve places.
    return b.move == TranspositionTable::kNoMove || (b.move < kPitsPerSide && pits[b.move] > 0);
}

void MakeHeader(const ProvenPosition& p, std::uint64_t entries, std::uint8_t header[kProofFileHeaderBytes]) {
    // The clearing matters for the checksum field, which MakeHeader leaves at 0 for SaveProofFile
    // to fill in.
    std::memset(header, 0, kProofFileHeaderBytes);
    std::memcpy(header, kMagic, sizeof kMagic);
    PutLittle(header + 8, kFormat, 4);
    PutLittle(header + 12, p.toMove == Side::kB ? 1 : 0, 4);
    PutLittle(header + 16, RulesFingerprint(), 8);
    for (int i = 0; i < kBoardPlaces; ++i) PutLittle(header + 24 + 4 * i, static_cast<std::uint32_t>(p.board[i]), 4);
    PutLittle(header + 80, static_cast<std::uint32_t>(p.lower), 4);
    PutLittle(header + 84, static_cast<std::uint32_t>(p.upper), 4);
    PutLittle(header + 88, entries, 8);
}

// The header's checks that need no entry; `entries` from it.
bool CheckHeader(const std::uint8_t* header, std::size_t fileBytes, ProvenPosition& position, std::uint64_t& entries,
                 std::string& error) {
    if (fileBytes < kProofFileHeaderBytes || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        error = "not a proof file of the solver";
        return false;
    }
    if (GetLittle(header + 8, 4) != kFormat) {
        error = "a proof file of another format (" + std::to_string(GetLittle(header + 8, 4)) +
                ", this program reads " + std::to_string(kFormat) + ")";
        return false;
    }
    entries = GetLittle(header + 88, 8);
    // The division guards the product below from wrapping: 2^60 entries times 16 is 0 in 64 bits
    // and would match a file with no entries.
    if (entries > (fileBytes - kProofFileHeaderBytes) / kEntryBytes ||
        fileBytes - kProofFileHeaderBytes != entries * kEntryBytes) {
        error = "a proof file of the wrong size (cut short?)";
        return false;
    }
    if (GetLittle(header + 16, 8) != RulesFingerprint()) {
        error = "a proof file made under other rules (the rules library plays differently now)";
        return false;
    }
    const bool sideB = GetLittle(header + 12, 4) == 1;
    // The test for at most 1 is needed because `sideB` is false for 2 as well, which would pass
    // for side A.
    bool samePosition = GetLittle(header + 12, 4) <= 1 && sideB == (position.toMove == Side::kB);
    int seeds = 0;
    for (int i = 0; i < kBoardPlaces; ++i) {
        const std::uint64_t count = GetLittle(header + 24 + 4 * i, 4);
        samePosition = samePosition && count == static_cast<std::uint64_t>(position.board[i]);
        seeds += position.board[i];
    }
    if (!samePosition) {
        error = "a proof file of another position";
        return false;
    }
    const int lower = GetSigned(header + 80);
    const int upper = GetSigned(header + 84);
    if (lower > upper || lower < -seeds || upper > seeds) {
        error =
            "a proof file with bounds that cannot be (" + std::to_string(lower) + ".." + std::to_string(upper) + ")";
        return false;
    }
    position.lower = lower;
    position.upper = upper;
    return true;
}

// The entries, read twice: first checked whole (checksum and every entry),
// then given to the solver, so that a refused file gives it nothing.
template <typename ReadChunk, typename Rewind>
bool TakeEntries(const std::uint8_t* header, std::uint64_t entries, Solver& solver, ReadChunk&& read, Rewind&& rewind,
                 std::string& error) {
    // The source must stand at the first entry on the first pass. One chunk of 1 MiB (65536
    // entries of 16 bytes) is all that is held, so the second pass reads and decodes everything
    // again.
    std::vector<std::uint8_t> chunk(kChunkEntries * kEntryBytes);
    for (int pass = 0; pass < 2; ++pass) {
        Checksum sum;
        sum.Add(header, kChecksumAt);
        if (pass == 1 && !rewind()) {
            error = "cannot read the proof file again";
            return false;
        }
        for (std::uint64_t done = 0; done < entries;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkEntries, entries - done));
            if (!read(chunk.data(), n * kEntryBytes)) {
                error = "cannot read the proof file (cut short?)";
                return false;
            }
            for (std::size_t i = 0; i < n; ++i) {
                ProvenBounds b;
                if (!GetEntry(chunk.data() + i * kEntryBytes, b)) {
                    error = "the proof file holds an entry that cannot be (number " + std::to_string(done + i) + ")";
                    return false;
                }
                if (pass == 1) solver.AddProven(b);
            }
            if (pass == 0) sum.Add(chunk.data(), n * kEntryBytes);
            done += n;
        }
        if (pass == 0 && sum.Value() != GetLittle(header + kChecksumAt, 8)) {
            error = "the proof file is damaged (its checksum does not match)";
            return false;
        }
    }
    return true;
}

}  // namespace

// Plays each place of 64 made-up boards and folds the outcomes into one number, so a rule change
// that shows on one of these moves makes older proof files refused. Changing a constant here does
// the same. The number is kept in files, so it must not depend on anything but the rules.
std::uint64_t RulesFingerprint() {
    // Boards of every kind of move: short and long sowings, laps, captures
    // and none from an empty facing pit, extra moves, and the end sweep.
    std::uint64_t h = 0x72756c6573ull;
    std::uint64_t random = 20261231;
    for (int n = 0; n < 64; ++n) {
        int start[kBoardPlaces];
        for (int i = 0; i < kBoardPlaces; ++i) {
            // Plain wrapping 64-bit arithmetic gives the same boards on each platform, which the
            // standard distributions do not promise.
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            const int spread = n < 32 ? 5 : 15;
            // The low bits of such a generator repeat quickly, so the count comes from the upper
            // ones. Counts are 0..4 on the first 32 boards and 0..14 on the rest.
            start[i] =
                (i == kStoreA || i == kStoreB) ? 0 : static_cast<int>((random >> 33) % static_cast<unsigned>(spread));
        }
        for (int pit = 0; pit < kBoardPlaces; ++pit) {
            int b[kBoardPlaces];
            std::memcpy(b, start, sizeof b);
            const bool again = Sow(b, pit);
            const bool over = SweepIfGameOver(b);
            h = (h ^ (again ? 1u : 0u) ^ (over ? 2u : 0u)) * 0x9e3779b97f4a7c15ull;
            for (int v : b) h = (h ^ static_cast<std::uint32_t>(v)) * 0xc2b2ae3d27d4eb4full;
            h ^= h >> 29;
        }
    }
    return h;
}

Result<void> SaveProofFile(const std::string& path, const Solver& solver, const ProvenPosition& position) {
    std::string error;
    std::uint64_t entries = 0;
    // The count stands in the header, which enters the checksum before the entries. The solver's
    // bounds must not change between this walk and the next, or the count and the entries would
    // differ.
    solver.ForEachProven([&entries](const ProvenBounds&) { ++entries; });
    const std::string partial = path + ".part" + std::to_string(getpid());
    File file(std::fopen(partial.c_str(), "wb"));
    if (!file) {
        error = SystemError("cannot write", partial);
        return Error{std::move(error)};
    }
    // The checksum covers the header before it and then the entries: it is
    // written last, in its place.
    std::uint8_t header[kProofFileHeaderBytes];
    MakeHeader(position, entries, header);
    Checksum sum;
    sum.Add(header, kChecksumAt);
    bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(kChunkEntries * kEntryBytes);
    auto flush = [&] {
        sum.Add(chunk.data(), chunk.size());
        written = written && std::fwrite(chunk.data(), 1, chunk.size(), file.get()) == chunk.size();
        chunk.clear();
    };
    solver.ForEachProven([&](const ProvenBounds& b) {
        chunk.resize(chunk.size() + kEntryBytes);
        PutEntry(chunk.data() + chunk.size() - kEntryBytes, b);
        if (chunk.size() == kChunkEntries * kEntryBytes) flush();
    });
    // The rest of less than a chunk. It may be empty: writing 0 bytes gives 0, which equals the
    // size and leaves `written` as it is.
    flush();
    PutLittle(header + kChecksumAt, sum.Value(), 8);
    // The order matters: fflush hands the buffered bytes to the system, then fsync waits for the
    // disk, so the data is stored before the rename gives it its final name.
    written = written && std::fseek(file.get(), static_cast<long>(kChecksumAt), SEEK_SET) == 0 &&
              std::fwrite(header + kChecksumAt, 1, 8, file.get()) == 8 && std::fflush(file.get()) == 0 &&
              !std::ferror(file.get()) && fsync(fileno(file.get())) == 0;
    if (!written) {
        error = SystemError("cannot write", partial);
        file.reset();
        std::remove(partial.c_str());
        return Error{std::move(error)};
    }
    file.reset();
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot rename to", path);
        std::remove(partial.c_str());
        return Error{std::move(error)};
    }
    return {};
}

Result<void> LoadProofFile(const std::string& path, Solver& solver, ProvenPosition& position) {
    std::string error;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = SystemError("cannot read", path);
        return Error{std::move(error)};
    }
    std::uint8_t header[kProofFileHeaderBytes] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    long fileBytes = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) fileBytes = std::ftell(file.get());
    std::uint64_t entries = 0;
    // CheckHeader writes into this copy, so a file whose entries are refused leaves `position` as
    // it was.
    ProvenPosition read = position;
    auto rewind = [&] { return std::fseek(file.get(), static_cast<long>(kProofFileHeaderBytes), SEEK_SET) == 0; };
    auto chunk = [&](std::uint8_t* to, std::size_t bytes) { return std::fread(to, 1, bytes, file.get()) == bytes; };
    // A file shorter than a header is left to CheckHeader, which names it; `got` only catches a
    // failed read of a longer one. After that, or a failed rewind, `error` is still empty and gets
    // its text below.
    if (fileBytes < 0 || (got != sizeof header && fileBytes >= static_cast<long>(sizeof header)) ||
        !CheckHeader(header, static_cast<std::size_t>(fileBytes), read, entries, error) || !rewind() ||
        !TakeEntries(header, entries, solver, chunk, rewind, error)) {
        if (error.empty()) error = "not a proof file of the solver";
        error = path + ": " + error;
        return Error{std::move(error)};
    }
    position = read;
    return {};
}

Result<void> ReadProofFile(const std::uint8_t* data, std::size_t size, Solver& solver, ProvenPosition& position) {
    std::string error;
    std::uint64_t entries = 0;
    ProvenPosition read = position;
    if (size < kProofFileHeaderBytes) {
        error = "not a proof file of the solver";
        return Error{std::move(error)};
    }
    if (!CheckHeader(data, size, read, entries, error)) return Error{std::move(error)};
    std::size_t at = kProofFileHeaderBytes;
    auto rewind = [&] {
        at = kProofFileHeaderBytes;
        return true;
    };
    auto chunk = [&](std::uint8_t* to, std::size_t bytes) {
        // `at` never passes `size`, so the subtraction cannot wrap, while at + bytes might.
        if (size - at < bytes) return false;
        std::memcpy(to, data + at, bytes);
        at += bytes;
        return true;
    };
    if (!TakeEntries(data, entries, solver, chunk, rewind, error)) return Error{std::move(error)};
    position = read;
    return {};
}

}  // namespace mowra::solver

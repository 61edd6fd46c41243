/*
 * Writes an endgame table to disk and reads one back from disk or from memory. Saving puts a
 * header made from the table in front of its value bytes and renames the finished partial file to
 * the wanted path. Both readers need a table already sized by the caller: they compare the header
 * with it, copy the bytes straight into its memory and only then check them there, by checksum, by
 * range and by replaying sampled positions. A refusal after the copy therefore clears the table,
 * while a refused header leaves it untouched.
 */
#include "solver/endgame_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include <unistd.h>

#include "game/rules.h"
#include "solver/file_bytes.h"
#include "solver/proof_search.h"

namespace mowra::solver {

namespace {

using namespace file_bytes;

constexpr char kMagic[8] = {'M', 'O', 'W', 'R', 'A', 'E', 'G', 'T'};
constexpr std::uint32_t kFormat = 1;
// Positions checked against the rules at each count of seeds.
constexpr int kSamplesPerSeeds = 64;

// Eight bytes at a time, each mixed in by a multiply: any changed byte changes it.
std::uint64_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0x6d6f7772612d6567ull ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // The multiplier is odd, so neither this step nor the shift below loses information: from
        // one state, two different words lead to two different states.
        h = (h ^ word) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    }
    for (; i < size; ++i) {
        h = (h ^ data[i]) * 0x9e3779b97f4a7c15ull;
        h ^= h >> 32;
    }
    return h;
}

// The checksum covers the value bytes alone. The other fields need none, since CheckHeader
// compares each of them with a known value.
void MakeHeader(const EndgameTable& table, std::uint8_t header[kEndgameFileHeaderBytes]) {
    std::memcpy(header, kMagic, sizeof kMagic);
    PutLittle(header + 8, kFormat, 4);
    PutLittle(header + 12, static_cast<std::uint64_t>(table.MaxSeeds()), 4);
    PutLittle(header + 16, table.Bytes(), 8);
    PutLittle(header + 24, Checksum(table.Data(), table.Bytes()), 8);
}

bool CheckHeader(const std::uint8_t* header, std::size_t fileBytes, const EndgameTable& table, std::uint64_t& checksum,
                 std::string& error) {
    // The size comes first, so a buffer shorter than a header is never looked into.
    if (fileBytes < kEndgameFileHeaderBytes || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        error = "not an endgame table file";
        return false;
    }
    if (GetLittle(header + 8, 4) != kFormat) {
        error = "an endgame table of another format (" + std::to_string(GetLittle(header + 8, 4)) + ")";
        return false;
    }
    const std::uint64_t seeds = GetLittle(header + 12, 4);
    const std::uint64_t bytes = GetLittle(header + 16, 8);
    // The byte count follows from the seeds (2 seeds: 13 + 78 = 91 positions), so a table of equal
    // seeds but another count was numbered differently.
    if (seeds != static_cast<std::uint64_t>(table.MaxSeeds()) || bytes != table.Bytes()) {
        error =
            "an endgame table of up to " + std::to_string(seeds) + " seeds, not " + std::to_string(table.MaxSeeds());
        return false;
    }
    // Cannot wrap, as the file holds at least a header here. An exact match also refuses extra
    // bytes at the end, and lets ReadEndgameTable copy without a further bounds check.
    if (fileBytes - kEndgameFileHeaderBytes != bytes) {
        error = "an endgame table file of the wrong size (cut short?)";
        return false;
    }
    checksum = GetLittle(header + 24, 8);
    return true;
}

// A position with `seeds` seeds put in pits at random, or false when one
// side came out empty (the game is over there: the table has no value).
bool RandomPosition(std::mt19937& random, int seeds, Node& node) {
    node = Node{};
    std::uniform_int_distribution<int> pit(0, 11);
    for (int s = 0; s < seeds; ++s) {
        const int p = pit(random);
        ++node.b[p < kPitsPerSide ? p : p + 1];  // over A's store
    }
    bool own = false;
    bool other = false;
    for (int i = 0; i < kPitsPerSide; ++i) {
        own = own || node.b[i] > 0;
        other = other || node.b[i + kSideBOffset] > 0;
    }
    return own && other;
}

// The value bytes: each within what its seeds allow, and a sample of
// positions equal to the best of their moves as the rules play them now.
bool CheckValues(const EndgameTable& table, std::uint64_t checksum, std::string& error) {
    const std::uint8_t* values = table.Data();
    // Before the other checks, so that a changed byte is reported as damage and not as a
    // disagreement with the rules.
    if (Checksum(values, table.Bytes()) != checksum) {
        error = "the endgame table file is damaged (its checksum does not match)";
        return false;
    }
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) {
        // Positions of equal seeds have neighbouring numbers, so one `allowed` serves the whole
        // run: 2 seeds take bytes 13 to 90.
        const std::uint64_t first = EndgameTable::PositionsBelow(seeds);
        const std::uint64_t end = EndgameTable::PositionsBelow(seeds + 1);
        // The bytes a value may have with this many seeds (0: not known,
        // found when needed). All the seeds end in the stores: the two
        // shares add up to them, so a value has the parity of the seeds.
        bool allowed[256] = {};
        allowed[0] = true;
        // With 3 seeds the values are -3, -1, 1 and 3, kept as bytes 125, 127, 129 and 131. At
        // most 127 seeds keep v + 128 within 1..255.
        for (int v = -seeds; v <= seeds; v += 2) allowed[v + 128] = true;
        bool bad = false;
        for (std::uint64_t i = first; i < end; ++i) bad |= !allowed[values[i]];
        if (!bad) continue;
        for (std::uint64_t i = first; i < end; ++i) {
            if (allowed[values[i]]) continue;
            error = "the endgame table file holds a value that cannot be (" + std::to_string(int{values[i]} - 128) +
                    " with " + std::to_string(seeds) + " seeds)";
            return false;
        }
    }
    std::mt19937 random(20261216);
    for (int seeds = 1; seeds <= table.MaxSeeds(); ++seeds) {
        for (int sample = 0; sample < kSamplesPerSeeds; ++sample) {
            Node node;
            // With 1 seed one side is empty in each draw, so sampling takes effect from 2 seeds
            // on.
            if (!RandomPosition(random, seeds, node)) continue;
            int kept = 0;
            // A 0 is skipped, so a table filled only in part passes as well.
            if (!table.Find(table.IndexOf(node.b, seeds), kept)) continue;
            int best = -1000;
            bool allKnown = true;
            for (int pit = 0; pit < kPitsPerSide && allKnown; ++pit) {
                if (node.b[pit] == 0) continue;
                Child c;
                Play(node, seeds, pit, c);
                int child = 0;
                // One unknown child drops the whole sample: the best of the other moves could be
                // too low and refuse a good table. `child` is then -128, and `best` is not used.
                if (!c.over && !table.Find(table.IndexOf(c.node.b, c.seeds), child)) allKnown = false;
                best = std::max(best, c.over ? c.gain : ValueOfMove(c, child));
            }
            if (allKnown && best != kept) {
                error = "the endgame table file does not agree with the rules (built by another version?)";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

Result<void> SaveEndgameTable(const std::string& path, const EndgameTable& table) {
    std::string error;
    std::uint8_t header[kEndgameFileHeaderBytes];
    MakeHeader(table, header);
    // Beside the target, so the rename stays within one file system; the process number keeps two
    // programs saving the same table off each other's partial file.
    const std::string partial = path + ".part" + std::to_string(getpid());
    {
        File file(std::fopen(partial.c_str(), "wb"));
        if (!file) {
            error = SystemError("cannot write", partial);
            return Error{std::move(error)};
        }
        // The flush brings a full disk to light here, since closing the file reports nothing.
        const bool written = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
                             std::fwrite(table.Data(), 1, table.Bytes(), file.get()) == table.Bytes() &&
                             std::fflush(file.get()) == 0;
        if (!written || std::ferror(file.get())) {
            // The message is made first, because closing and removing may change errno.
            error = SystemError("cannot write", partial);
            file.reset();
            std::remove(partial.c_str());
            return Error{std::move(error)};
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = SystemError("cannot rename to", path);
        std::remove(partial.c_str());
        return Error{std::move(error)};
    }
    return {};
}

Result<void> LoadEndgameTable(const std::string& path, EndgameTable& table) {
    std::string error;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = SystemError("cannot read", path);
        return Error{std::move(error)};
    }
    std::uint8_t header[kEndgameFileHeaderBytes] = {};
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    long fileBytes = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) fileBytes = std::ftell(file.get());
    std::uint64_t checksum = 0;
    if (fileBytes < 0 || got != sizeof header ||
        !CheckHeader(header, static_cast<std::size_t>(fileBytes), table, checksum, error)) {
        if (error.empty()) error = "not an endgame table file";
        error = path + ": " + error;
        return Error{std::move(error)};
    }
    if (std::fseek(file.get(), static_cast<long>(kEndgameFileHeaderBytes), SEEK_SET) != 0 ||
        std::fread(table.MutableData(), 1, table.Bytes(), file.get()) != table.Bytes()) {
        error = SystemError("cannot read", path);
        // A read that broke off has already overwritten part of the table.
        table.Clear();
        return Error{std::move(error)};
    }
    if (!CheckValues(table, checksum, error)) {
        error = path + ": " + error;
        table.Clear();
        return Error{std::move(error)};
    }
    return {};
}

Result<void> ReadEndgameTable(const std::uint8_t* data, std::size_t size, EndgameTable& table) {
    std::string error;
    std::uint64_t checksum = 0;
    if (!CheckHeader(data, size, table, checksum, error)) return Error{std::move(error)};
    // CheckHeader has shown that `size` is the header plus table.Bytes(), so this stays inside
    // `data`.
    std::memcpy(table.MutableData(), data + kEndgameFileHeaderBytes, table.Bytes());
    if (!CheckValues(table, checksum, error)) {
        table.Clear();
        return Error{std::move(error)};
    }
    return {};
}

}  // namespace mowra::solver

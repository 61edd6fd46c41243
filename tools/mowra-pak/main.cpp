// mowra-pak: builds and inspects the game's resource packs.
//
//   mowra-pak create OUT.pak FILE|- ...     one argument per entry, - for an absent one
//   mowra-pak list PACK                     index, size and what the entry holds
//   mowra-pak extract PACK INDEX OUT.png    the entry's PNG bytes, descrambled
//   mowra-pak decode PACK INDEX OUT.rgba    the picture as the game decodes it (prints WxH)
//
// Reads packs with the game's own format code and decoder. Exit status 1: a
// pack, entry or file is bad or cannot be read or written; 2: the command line
// is wrong. Either way a message on standard error says what.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/whole_number.h"
#include "gfx/pack_format.h"
#include "gfx/png_decode.h"
#include "mowra_config.h"
#include "tools/common/command_line.h"
#include "tools/mowra-pak/output_file.h"

namespace {

using mowra::tool::kExitOk;

// Given to ReportFailure, RefuseCommandLine and AnswerStandardOptions alike, so errors and the
// standard options use one program name.
constexpr char kProgram[] = "mowra-pak";

// Built once, before main runs, by a lambda called on the spot, because the seed has to be
// formatted into the text. The seed takes "0x", eight digits and the closing zero, 11 of the 16
// bytes.
const std::string kHelp = [] {
    char seed[16];
    std::snprintf(seed, sizeof seed, "0x%08X", MOWRA_PACK_SEED);
    return std::string(
               "usage: mowra-pak create OUT.pak FILE|- ...\n"
               "       mowra-pak list PACK\n"
               "       mowra-pak extract PACK INDEX OUT.png\n"
               "       mowra-pak decode PACK INDEX OUT.rgba\n"
               "       mowra-pak --help | --version\n"
               "\n"
               "Builds and inspects the game's resource packs (scrambled with this build's seed, ") +
           seed +
           ").\n"
           "\n"
           "  create   one argument per entry, in order, - for an absent entry; every FILE\n"
           "           must be a PNG picture the game can decode\n"
           "  list     one line per entry: index, size in bytes, then WxH, \"absent\", or\n"
           "           why the entry does not decode\n"
           "  extract  the entry's PNG bytes, descrambled (not checked for decoding)\n"
           "  decode   the picture as the game decodes it: RGBA rows, top to bottom; prints WxH\n"
           "\n"
           "An output file is written whole or not at all.\n"
           "\n"
           "Exit status: 0 done; 1 a pack, an entry or a file is bad, or cannot be read or\n"
           "written (list: some entry is damaged); 2 the command line is wrong.\n";
}();

// Hands back the exit status, so a command reports and ends in one step with return Fail(...).
int Fail(const std::string& message) { return mowra::tool::ReportFailure(kProgram, message); }

int Refuse(const std::string& message) { return mowra::tool::RefuseCommandLine(kProgram, message); }

// Reads errno at the moment of the call, so it has to come before any other library call that may
// change errno.
std::string SystemError() { return std::strerror(errno); }

// Replaces what `out` held. An empty file counts as success and leaves `out` empty, so a caller
// that needs bytes checks for that itself; after a read error `out` may hold the part read so far.
mowra::Result<void> ReadWholeFile(const char* path, std::vector<std::uint8_t>& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return mowra::Error{std::string("cannot open ") + path + ": " + SystemError()};
    }
    out.clear();
    std::uint8_t chunk[65536];
    std::size_t got;
    // A count of 0 ends the loop both at the end of the file and on an error; ferror tells them
    // apart afterwards.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        out.insert(out.end(), chunk, chunk + got);
    }
    // Both are saved before fclose, which ends the stream and may overwrite errno.
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        return mowra::Error{std::string("cannot read ") + path + ": " + std::strerror(readErrno)};
    }
    return {};
}

// The upper limit is the largest 32-bit value, so the cast loses nothing. `index` is left alone on
// failure. Whether the pack has such an entry is not checked here.
bool ParseIndex(const std::string& text, std::uint32_t& index) {
    const mowra::Result<std::int64_t> value = mowra::ParseWholeNumber(text, 0, 0xFFFFFFFF);
    if (!value) {
        return false;
    }
    index = static_cast<std::uint32_t>(*value);
    return true;
}

// An open pack and its size table, read and checked once.
struct OpenedPack {
    // Opens the file but reports nothing: OpenPack has to follow, both to find out whether that
    // worked and to fill `table`.
    explicit OpenedPack(const char* path) : path(path), source(path) {}
    std::string path;
    FilePackSource source;
    PackTable table;
};

// Opens the pack and reads its table, or says why the file is no pack. The
// format has no magic: a count field that means "no entries" in a file that
// holds more than that field is taken for another kind of file.
mowra::Result<void> OpenPack(OpenedPack& pack) {
    // The reason printed here is the errno left by the constructor, so call OpenPack straight
    // after constructing the pack.
    if (!pack.source.IsOpen()) {
        return mowra::Error{"cannot open " + pack.path + ": " + SystemError()};
    }
    const std::uint64_t size = pack.source.Size();
    // Cleared so that a nonzero value after a read error comes from this read. If none was set,
    // the message goes out without a reason.
    errno = 0;
    const PackStatus status = ReadPackTable(pack.source, pack.table);
    if (status == PackStatus::ReadError) {
        return mowra::Error{"cannot read " + pack.path + (errno != 0 ? ": " + SystemError() : std::string())};
    }
    if (status == PackStatus::Truncated) {
        if (size < 4) {
            return mowra::Error{pack.path + " is not a pack: it holds " + std::to_string(size) +
                                " bytes, too few for an entry count"};
        }
        // The count is read again from the raw field, highest byte first, for use in the message:
        // bytes 0, 0, 0, 3 give 3 entries, which need 4 + 4 * 3 = 16 bytes. It is 64 bits wide
        // because 4 + 4 * count can pass the 32-bit range.
        std::uint8_t countBytes[4] = {};
        pack.source.ReadAt(0, countBytes, sizeof countBytes);
        const std::uint64_t count =
            std::uint64_t{countBytes[0]} << 24 | countBytes[1] << 16 | countBytes[2] << 8 | countBytes[3];
        return mowra::Error{pack.path + " is not a pack, or is cut short: its entry count " + std::to_string(count) +
                            " needs " + std::to_string(4 + 4 * count) +
                            " bytes for the size table alone, the file holds " + std::to_string(size)};
    }
    // Tests the count in the table, not the raw field. A PNG starts with the bytes 0x89504E47,
    // which are not zero, so the signature check matters for a field that ReadPackTable reports as
    // no entries although it is not 0. A file of exactly 4 bytes with a count of 0 passes as an
    // empty pack.
    if (pack.table.count == 0 && size > 4) {
        static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::uint8_t head[8] = {};
        // The size is tested first, since a file of 5 to 7 bytes is too short to hold the
        // signature.
        if (size >= sizeof head && pack.source.ReadAt(0, head, sizeof head) &&
            std::memcmp(head, kPngSignature, sizeof head) == 0) {
            return mowra::Error{pack.path + " is not a pack but a PNG picture (mowra-pak create makes a pack of it)"};
        }
        return mowra::Error{pack.path + " is not a pack: its entry count says none, yet " + std::to_string(size - 4) +
                            " more bytes follow"};
    }
    return {};
}

// What is wrong with an entry that cannot be used, in words that say where.
std::string EntryProblem(const OpenedPack& pack, std::uint32_t index, PackStatus status) {
    const PackTable& table = pack.table;
    const std::string entry = pack.path + ": entry " + std::to_string(index);
    // Comes before the switch, whose Truncated case looks up `sizes` and `offsets` by index.
    // Within it the empty pack is handled first, because count - 1 would wrap round to 4294967295.
    if (index >= table.count) {
        if (table.count == 0) return pack.path + " has no entries";
        return pack.path + " has no entry " + std::to_string(index) + ": its entries are 0 to " +
               std::to_string(table.count - 1);
    }
    switch (status) {
        case PackStatus::Absent: return entry + " is absent (size 0)";
        case PackStatus::Truncated:
            return entry + " (" + std::to_string(table.sizes[index]) + " bytes from offset " +
                   std::to_string(table.offsets[index]) + ") reaches past the end of the file (" +
                   std::to_string(table.fileSize) + " bytes)";
        case PackStatus::ReadError: return entry + " cannot be read";
        case PackStatus::NotPicture: return entry + " is not a PNG picture the game can decode";
        case PackStatus::Ok: break;
    }
    // Reached by a status without wording of its own above; the text then comes from
    // PackStatusText, as in list.
    return entry + " is " + PackStatusText(status);
}

// Entry index descrambled, from the table already read.
PackStatus ReadEntryPng(OpenedPack& pack, std::uint32_t index, std::vector<std::uint8_t>& png) {
    // Emptied first, so `png` holds no bytes of an earlier entry when a failure is returned.
    png.clear();
    const PackStatus status = pack.table.EntryStatus(index);
    // The status is settled before the size and offset are looked up by index in the table.
    if (status != PackStatus::Ok) {
        return status;
    }
    png.resize(pack.table.sizes[index]);
    if (!pack.source.ReadAt(pack.table.offsets[index], png.data(), png.size())) {
        png.clear();
        return PackStatus::ReadError;
    }
    // Descrambles in place. The seed has to match the one Create passes to WritePack, or the bytes
    // come out wrong.
    ScramblePackBytes(png.data(), png.size(), MOWRA_PACK_SEED);
    return PackStatus::Ok;
}

// Passes on a failure of ReadEntryPng unchanged and adds NotPicture for bytes that were read but
// do not decode. The picture is reset first, so nothing of an earlier one remains after an early
// return.
PackStatus ReadEntryPicture(OpenedPack& pack, std::uint32_t index, DecodedImage& picture) {
    picture = DecodedImage{};
    std::vector<std::uint8_t> png;
    const PackStatus status = ReadEntryPng(pack, index, png);
    if (status != PackStatus::Ok) {
        return status;
    }
    return DecodePng(png.data(), png.size(), picture) ? PackStatus::Ok : PackStatus::NotPicture;
}

// Reads and decodes every input before the output is opened, so a bad input leaves an existing
// OUT.pak as it was. All entries are held in memory until the pack is written.
int Create(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return Refuse("create needs OUT.pak and at least one entry (a PNG file, or - for an absent entry)");
    }
    std::vector<std::vector<std::uint8_t>> entries;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // args[0] is the output, so argument i becomes entry i - 1: "out.pak a.png - b.png" gives
        // a.png as entry 0, an absent entry 1 and b.png as entry 2.
        const std::string where = "entry " + std::to_string(i - 1) + ": ";
        // Added before the test for "-", so an absent entry keeps its place as an empty vector and
        // later entries do not move down.
        entries.emplace_back();
        if (args[i] == "-") {
            continue;
        }
        if (const mowra::Result<void> read = ReadWholeFile(args[i].c_str(), entries.back()); !read) {
            return Fail(where + read.Failure().message);
        }
        // An empty vector stands for an absent entry, so an empty file would turn into one
        // unnoticed.
        if (entries.back().empty()) {
            return Fail(where + args[i] + " is empty (use - for an absent entry)");
        }
        // A pack entry the game cannot decode would show as nothing on screen.
        DecodedImage picture;
        if (!DecodePng(entries.back().data(), entries.back().size(), picture)) {
            return Fail(where + args[i] + " is not a PNG picture the game can decode");
        }
    }
    // Holds `entries` by reference, which works because WriteOutputFile calls the writer before it
    // returns.
    const auto writePack = [&entries](std::FILE* file) { return WritePack(file, entries, MOWRA_PACK_SEED); };
    if (const mowra::Result<void> written = mowra::pak_tool::WriteOutputFile(args[0], writePack); !written) {
        return Fail(written.Failure().message);
    }
    return kExitOk;
}

// Goes on past damaged entries so that each one gets its line, and reports the damage once at the
// end.
int List(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Refuse("list needs one pack");
    }
    OpenedPack pack(args[0].c_str());
    if (const mowra::Result<void> opened = OpenPack(pack); !opened) {
        return Fail(opened.Failure().message);
    }
    if (pack.table.count == 0) {
        std::printf("no entries\n");
        return kExitOk;
    }
    std::uint32_t damaged = 0;
    std::uint32_t firstDamaged = 0;
    for (std::uint32_t i = 0; i < pack.table.count; ++i) {
        DecodedImage picture;
        const PackStatus status = ReadEntryPicture(pack, i, picture);
        if (status == PackStatus::Ok) {
            std::printf("%u %u %ux%u\n", i, pack.table.sizes[i], picture.width, picture.height);
        } else {
            std::printf("%u %u %s\n", i, pack.table.sizes[i], PackStatusText(status));
        }
        // Absent entries are legitimate and do not count as damage. With 5 entries, 1 absent and 3
        // undecodable, the result is "1 of 5 entries are damaged, the first is entry 3".
        if (status != PackStatus::Ok && status != PackStatus::Absent) {
            if (damaged == 0) firstDamaged = i;
            ++damaged;
        }
    }
    if (damaged > 0) {
        // Standard output may be buffered, so it is flushed to put the listing ahead of the error
        // message when both go to the same place.
        std::fflush(stdout);
        return Fail(pack.path + ": " + std::to_string(damaged) + " of " + std::to_string(pack.table.count) +
                    " entries are damaged, the first is entry " + std::to_string(firstDamaged));
    }
    return kExitOk;
}

// What an entry index of this pack may be, for a message that follows "is
// not an entry index": read from the pack when it can be read.
std::string IndexRange(const std::string& path) {
    OpenedPack pack(path.c_str());
    // A pack that cannot be opened is not reported here, since the bad index is the error being
    // told; the message falls back to a general hint.
    if (!OpenPack(pack)) return " (a whole number, 0 for the first entry)";
    if (pack.table.count == 0) return ", and " + path + " has no entries";
    return ": " + path + " has entries 0 to " + std::to_string(pack.table.count - 1);
}

// Extract and decode: the pack, the index and the output path.
struct EntryArguments {
    std::string pack;
    std::uint32_t index = 0;
    std::string output;
};

// Returns nothing when the arguments are good, else the status to exit with.
std::optional<int> ParseEntryArguments(const char* command, const std::vector<std::string>& args,
                                       EntryArguments& parsed) {
    if (args.size() != 3) {
        return Refuse(std::string(command) + " needs PACK INDEX " +
                      (std::strcmp(command, "extract") == 0 ? "OUT.png" : "OUT.rgba"));
    }
    // The pack is opened only to word this refusal. A well-formed number beyond the last entry
    // passes here and fails later through EntryProblem, as a bad entry and not as a wrong command
    // line.
    if (!ParseIndex(args[1], parsed.index)) {
        return Refuse(std::string(command) + ": " + mowra::tool::QuotedInput(args[1]) + " is not an entry index" +
                      IndexRange(args[0]));
    }
    parsed.pack = args[0];
    parsed.output = args[2];
    return std::nullopt;
}

int Extract(const std::vector<std::string>& args) {
    EntryArguments parsed;
    // The optional is true when it holds a status, whatever its value, so the test does not depend
    // on the number.
    if (const std::optional<int> status = ParseEntryArguments("extract", args, parsed)) {
        return *status;
    }
    OpenedPack pack(parsed.pack.c_str());
    if (const mowra::Result<void> opened = OpenPack(pack); !opened) {
        return Fail(opened.Failure().message);
    }
    std::vector<std::uint8_t> png;
    // An absent entry is a failure here, unlike in list, as there are no bytes to write. The
    // output has not been touched yet.
    if (const PackStatus status = ReadEntryPng(pack, parsed.index, png); status != PackStatus::Ok) {
        return Fail(EntryProblem(pack, parsed.index, status));
    }
    // BytesWriter keeps a reference to `png`, which therefore has to live until the write is done.
    if (const mowra::Result<void> written =
            mowra::pak_tool::WriteOutputFile(parsed.output, mowra::pak_tool::BytesWriter(png));
        !written) {
        return Fail(written.Failure().message);
    }
    return kExitOk;
}

int Decode(const std::vector<std::string>& args) {
    EntryArguments parsed;
    if (const std::optional<int> status = ParseEntryArguments("decode", args, parsed)) {
        return *status;
    }
    OpenedPack pack(parsed.pack.c_str());
    if (const mowra::Result<void> opened = OpenPack(pack); !opened) {
        return Fail(opened.Failure().message);
    }
    DecodedImage picture;
    // Differs from extract in that the entry must also decode, so bytes that extract would write
    // out can fail here as NotPicture.
    if (const PackStatus status = ReadEntryPicture(pack, parsed.index, picture); status != PackStatus::Ok) {
        return Fail(EntryProblem(pack, parsed.index, status));
    }
    if (const mowra::Result<void> written =
            mowra::pak_tool::WriteOutputFile(parsed.output, mowra::pak_tool::BytesWriter(picture.rgba));
        !written) {
        return Fail(written.Failure().message);
    }
    // Printed only once the file is in place. The file holds nothing but `rgba`, so this line is
    // where the width and height are given.
    std::printf("%ux%u\n", picture.width, picture.height);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = mowra::tool::AnswerStandardOptions(kProgram, argc, argv, kHelp.c_str())) {
        return *status;
    }
    // Needed before argv[1] is used, and before argv + 2 is taken as the start of a range that
    // ends at argv + argc.
    if (argc < 2) {
        return Refuse("no command given");
    }
    const std::string command = argv[1];
    // Leaves out the program and command names, so args[0] is the first word after the command and
    // the size checks count only what follows it.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create") {
        return Create(args);
    }
    if (command == "list") {
        return List(args);
    }
    if (command == "extract") {
        return Extract(args);
    }
    if (command == "decode") {
        return Decode(args);
    }
    if (command == "help") {
        std::fputs(kHelp.c_str(), stdout);
        return kExitOk;
    }
    return Refuse("unknown command '" + command + "'");
}

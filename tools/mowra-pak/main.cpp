// mowra-pak: builds and inspects the game's resource packs.
//
//   mowra-pak create OUT.pak FILE|- ...     one argument per entry, - for an absent one
//   mowra-pak list PACK                     index, size and what the entry holds
//   mowra-pak extract PACK INDEX OUT.png    the entry's PNG bytes, descrambled
//   mowra-pak decode PACK INDEX OUT.rgba    the picture as the game decodes it (prints WxH)
//
// Reads packs with the game's own reader; any bad input ends with a message on
// standard error and exit status 1.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/pack_format.h"
#include "gfx/png_decode.h"
#include "mowra_config.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

const char kUsage[] =
    "usage: mowra-pak create OUT.pak FILE|- ...\n"
    "       mowra-pak list PACK\n"
    "       mowra-pak extract PACK INDEX OUT.png\n"
    "       mowra-pak decode PACK INDEX OUT.rgba\n";

int Fail(const std::string& message)
{
    std::fprintf(stderr, "mowra-pak: %s\n", message.c_str());
    return kExitFailure;
}

std::string SystemError()
{
    return std::strerror(errno);
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& out, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string("cannot open ") + path + ": " + SystemError();
        return false;
    }
    out.clear();
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        out.insert(out.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = std::string("cannot read ") + path;
        return false;
    }
    return true;
}

// Writes to a temporary file beside the target and renames it into place, so a
// failed run never leaves a half-written file under the target's name. write
// returns an empty string on success, otherwise what went wrong.
bool WriteFileAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                         std::string& error)
{
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + temporary + ": " + SystemError();
        return false;
    }
    error = write(file);
    if (std::fclose(file) != 0 && error.empty()) {
        error = "cannot write " + temporary + ": " + SystemError();
    }
    if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + SystemError();
    }
    if (!error.empty()) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::function<std::string(std::FILE*)> BytesWriter(const std::vector<std::uint8_t>& bytes)
{
    return [&bytes](std::FILE* file) -> std::string {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            return "cannot write: " + SystemError();
        }
        return {};
    };
}

bool ParseIndex(const char* text, std::uint32_t& index)
{
    if (*text == '\0') {
        return false;
    }
    std::uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu) {
            return false;
        }
    }
    index = static_cast<std::uint32_t>(value);
    return true;
}

int Create(int argc, char** argv)
{
    if (argc < 4) {
        return Fail("create needs an output pack and at least one entry\n" + std::string(kUsage));
    }
    std::vector<std::vector<std::uint8_t>> entries;
    for (int i = 3; i < argc; ++i) {
        const int index = i - 3;
        entries.emplace_back();
        if (std::strcmp(argv[i], "-") == 0) {
            continue;
        }
        std::string error;
        if (!ReadWholeFile(argv[i], entries.back(), error)) {
            return Fail("entry " + std::to_string(index) + ": " + error);
        }
        if (entries.back().empty()) {
            return Fail("entry " + std::to_string(index) + ": " + argv[i] + " is empty (use - for an absent entry)");
        }
        // A pack entry the game cannot decode would show as nothing on screen.
        DecodedImage picture;
        if (!DecodePng(entries.back().data(), entries.back().size(), picture)) {
            return Fail("entry " + std::to_string(index) + ": " + argv[i] + " is not a PNG picture the game can decode");
        }
    }
    std::string error;
    const auto writePack = [&entries](std::FILE* file) { return WritePack(file, entries, MOWRA_PACK_SEED); };
    if (!WriteFileAtomically(argv[2], writePack, error)) {
        return Fail(error);
    }
    return kExitOk;
}

int List(int argc, char** argv)
{
    if (argc != 3) {
        return Fail("list needs one pack\n" + std::string(kUsage));
    }
    FilePackSource pack(argv[2]);
    if (!pack.IsOpen()) {
        return Fail(std::string("cannot open ") + argv[2] + ": " + SystemError());
    }
    PackTable table;
    const PackStatus tableStatus = ReadPackTable(pack, table);
    if (tableStatus == PackStatus::Truncated) {
        return Fail(std::string(argv[2]) + ": the file is too short for its entry count");
    }
    if (tableStatus != PackStatus::Ok) {
        return Fail(std::string(argv[2]) + ": " + PackStatusText(tableStatus));
    }
    if (table.count == 0) {
        std::printf("no entries\n");
        return kExitOk;
    }
    bool damaged = false;
    for (std::uint32_t i = 0; i < table.count; ++i) {
        DecodedImage picture;
        const PackStatus status = ReadPackPicture(pack, i, MOWRA_PACK_SEED, picture);
        if (status == PackStatus::Ok) {
            std::printf("%u %u %ux%u\n", i, table.sizes[i], picture.width, picture.height);
        } else {
            std::printf("%u %u %s\n", i, table.sizes[i], PackStatusText(status));
        }
        damaged = damaged || status == PackStatus::Truncated || status == PackStatus::ReadError;
    }
    if (damaged) {
        return Fail(std::string(argv[2]) + ": some entries reach past the end of the file");
    }
    return kExitOk;
}

// Shared by extract and decode: the pack, the index and the output path.
struct EntryArguments {
    const char* pack;
    std::uint32_t index;
    const char* output;
};

bool ParseEntryArguments(int argc, char** argv, EntryArguments& args, std::string& error)
{
    if (argc != 5) {
        error = std::string(argv[1]) + " needs a pack, an index and an output file\n" + kUsage;
        return false;
    }
    if (!ParseIndex(argv[3], args.index)) {
        error = std::string("not an entry index: ") + argv[3];
        return false;
    }
    args.pack = argv[2];
    args.output = argv[4];
    return true;
}

std::string EntryError(const EntryArguments& args, PackStatus status)
{
    return std::string(args.pack) + ": entry " + std::to_string(args.index) + " is " + PackStatusText(status);
}

// Extract and decode: parses the arguments, opens the pack and reads the entry
// with read(pack, index), which returns its status.
template <typename Read>
int ReadEntry(int argc, char** argv, EntryArguments& args, Read read)
{
    std::string error;
    if (!ParseEntryArguments(argc, argv, args, error)) {
        return Fail(error);
    }
    FilePackSource pack(args.pack);
    if (!pack.IsOpen()) {
        return Fail(std::string("cannot open ") + args.pack + ": " + SystemError());
    }
    const PackStatus status = read(pack, args.index);
    if (status != PackStatus::Ok) {
        return Fail(EntryError(args, status));
    }
    return kExitOk;
}

int Extract(int argc, char** argv)
{
    EntryArguments args{};
    std::vector<std::uint8_t> png;
    const int read = ReadEntry(argc, argv, args, [&png](FilePackSource& pack, std::uint32_t index) {
        return ReadPackPng(pack, index, MOWRA_PACK_SEED, png);
    });
    if (read != kExitOk) {
        return read;
    }
    std::string error;
    if (!WriteFileAtomically(args.output, BytesWriter(png), error)) {
        return Fail(error);
    }
    return kExitOk;
}

int Decode(int argc, char** argv)
{
    EntryArguments args{};
    DecodedImage picture;
    const int read = ReadEntry(argc, argv, args, [&picture](FilePackSource& pack, std::uint32_t index) {
        return ReadPackPicture(pack, index, MOWRA_PACK_SEED, picture);
    });
    if (read != kExitOk) {
        return read;
    }
    std::string error;
    if (!WriteFileAtomically(args.output, BytesWriter(picture.rgba), error)) {
        return Fail(error);
    }
    std::printf("%ux%u\n", picture.width, picture.height);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitFailure;
    }
    const std::string command = argv[1];
    if (command == "create") {
        return Create(argc, argv);
    }
    if (command == "list") {
        return List(argc, argv);
    }
    if (command == "extract") {
        return Extract(argc, argv);
    }
    if (command == "decode") {
        return Decode(argc, argv);
    }
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return Fail("unknown command " + command + "\n" + kUsage);
}

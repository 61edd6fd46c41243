#include "gfx/pack.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gfx/pack_format.h"
#include "gfx/screen.h"
#include "mowra_config.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kModulePathChars = 1024;

// The directory part keeps its last separator. The device's paths use '\';
// ours use '/', so either ends the directory.
std::wstring ExecutableDirectory() {
    std::vector<wchar_t> module(kModulePathChars, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, module.data(), kModulePathChars);
    if (length == 0 || length >= kModulePathChars) {
        return {};  // unknown, or cut short by the buffer
    }
    std::wstring path(module.data(), length);
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring{} : path.substr(0, cut + 1);
}

// Paths are handed to fopen as the bytes the file system uses, which on this
// platform are UTF-8; a narrower code page would lose any directory name
// outside it.
std::string ToFileSystemBytes(const std::wstring& wide) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, bytes.data(), needed, nullptr, nullptr) != needed) {
        return {};
    }
    bytes.resize(static_cast<std::size_t>(needed) - 1);  // drop the terminating zero
    return bytes;
}

std::wstring ToWide(const std::string& bytes) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, nullptr, 0);
    if (needed <= 0) {
        return std::wstring(bytes.begin(), bytes.end());
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), -1, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(needed) - 1);
    return wide;
}

void MakeEmpty(CSurface& surface, int frames) {
    surface.image = DecodedImage{};
    InitSurface(surface, 0, 0, frames);
}

void ReportMissingEntry(CSurface& surface, int frames) {
    MessageBoxW(nullptr, L"surface", L"Can't find this resource id", MB_OK);
    MakeEmpty(surface, frames);
}

[[noreturn]] void ReportMissingFile(const std::string& path) {
    MessageBoxW(nullptr, ToWide(path).c_str(), L"Resource file not found", MB_OK);
    std::fflush(nullptr);
    std::exit(kExitResourceFileMissing);
}

// "sc1_<name>": a pack's file name beside the executable.
std::string PackFileName(const char* packName) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "sc%d_", kDisplayScale);
    return std::string(prefix) + (packName != nullptr ? packName : "");
}

// The pack's path as far as it is known, for the report of a pack that
// cannot be opened.
std::string DescribePack(const char* packName) {
    const std::wstring directory = ExecutableDirectory();
    return (directory.empty() ? std::string{} : ToFileSystemBytes(directory)) + PackFileName(packName);
}

}  // namespace

std::string PackPath(const char* packName) {
    const std::wstring directory = ExecutableDirectory();
    if (directory.empty() || packName == nullptr) {
        return {};
    }
    std::string path = ToFileSystemBytes(directory);
    if (path.empty()) {
        return {};
    }
    path += PackFileName(packName);
    return path.size() <= kMaxPackPathBytes ? path : std::string{};
}

void LoadPackEntry(CSurface& surface, const char* packName, int frames, unsigned index) {
    const std::string path = PackPath(packName);
    if (path.empty()) {
        // Without a path no picture of the pack can load: report the pack once,
        // as a missing file, rather than every picture in it.
        ReportMissingFile(DescribePack(packName));
    }
    FilePackSource pack(path.c_str());
    if (!pack.IsOpen()) {
        ReportMissingFile(path);
    }
    DecodedImage picture;
    switch (ReadPackPicture(pack, index, MOWRA_PACK_SEED, picture)) {
        case PackStatus::Ok:
            InitSurface(surface, static_cast<int>(picture.width), static_cast<int>(picture.height), frames);
            surface.image = std::move(picture);
            return;
        case PackStatus::NotPicture: MakeEmpty(surface, frames); return;
        case PackStatus::Absent:
        case PackStatus::Truncated: ReportMissingEntry(surface, frames); return;
        case PackStatus::ReadError: ReportMissingFile(path);
    }
}

void LoadImageFromPack(CSurface*& result, std::string packName, int index) {
    result = new CSurface;
    LoadPackEntry(*result, packName.c_str(), 0, static_cast<unsigned>(index));
}

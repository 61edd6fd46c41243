// Output files of mowra-pak, written whole or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mowra::pak_tool {

// Writes what `write` produces into a temporary file beside `path` and renames
// it into place, so a failed run never leaves a half-written file under the
// target's name. `write` returns an empty string on success, otherwise what
// went wrong. A failure names `path` (the temporary file is gone).
using Writer = std::function<std::string(std::FILE*)>;
mowra::Result<void> WriteOutputFile(const std::string& path, const Writer& write);

// A writer of the bytes as they are; `bytes` must outlive it.
Writer BytesWriter(const std::vector<std::uint8_t>& bytes);

}  // namespace mowra::pak_tool

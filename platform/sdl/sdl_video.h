// The desktop window (SDL2): what the rest of sdl/ needs of it. The device
// itself sees it only as WindowVideo() (platform/video.h).
#pragma once

#include "base/result.h"

namespace mowra::platform::sdl {

// Starts SDL's video; its error is the reason no display can be used.
Result<void> Initialise();

}  // namespace mowra::platform::sdl

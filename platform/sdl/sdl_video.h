// The desktop window (SDL2): what the rest of sdl/ needs of it. The device
// itself sees it only as WindowVideo() (platform/video.h).
#pragma once

#include <string>

namespace mowra::platform::sdl {

// Starts SDL's video. False with a reason when no display can be used.
bool Initialise(std::string* error);

}  // namespace mowra::platform::sdl

// The touch panel and the hardware buttons, as the game samples them.
//
// The game reads the pen and the keys once per pass, right after presenting
// a frame. A press and release that both reach the window between two such
// reads would never be seen, so the device holds each change of the pen (down
// or up) and of each button until the previous change has been seen: the
// window thread has handled it, a frame has begun presenting after that (the
// game reads the input right after it), and the next frame has begun. Moves
// keep their order behind a held change; close and focus are never held.
#pragma once

#include <cstdint>

namespace mowra::platform::panel {

// Called as each frame begins presenting: delivers what the game has now seen.
void PresentBegun();

// Forgets everything held (device reset).
void Reset();

}  // namespace mowra::platform::panel

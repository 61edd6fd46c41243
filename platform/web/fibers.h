// The program's threads as cooperative fibers on the page's one thread
// (fibers.cpp): no shared memory, so no cross-origin isolation needed.
#pragma once

namespace mowra::platform::web {

// Runs the threads made so far and those they make, for ever: the program
// ends through exit(). Called once, by main(), on the page's own context.
[[noreturn]] void RunThreads();

}  // namespace mowra::platform::web

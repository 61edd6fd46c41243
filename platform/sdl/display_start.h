// Finding the desktop display the environment names, and saying why it cannot
// be used when it cannot.
#pragma once

#include "platform/settings.h"

#include <string>

namespace mowra::platform {

// The display the environment names, as "DISPLAY=:1" or
// "WAYLAND_DISPLAY=wayland-0" (both when both are set); empty when none.
std::string NamedDisplay(const EnvLookup& lookup);

// Why nothing answers at the named display ("nothing listens at
// /tmp/.X11-unix/X7: No such file or directory"); empty when something
// answers there or the name is of a form this cannot check.
std::string DisplayUnreachableReason(const EnvLookup& lookup);

// How long a named display is given to answer: an X server that is starting,
// or resetting after its last client left, refuses connections for a moment.
constexpr int kDisplayPatienceMs = 2000;

struct DisplayStart {
    bool started = false;
    std::string display;  // namedDisplay()
    std::string reason;   // when not started: why, in a few words
};

// Starts SDL's video on the named display, trying again for up to
// kDisplayPatienceMs while it fails; says so on standard error when a try
// fails. With no display named it tries once (SDL_VIDEODRIVER may name one).
DisplayStart StartDisplay(const EnvLookup& lookup);

}  // namespace mowra::platform

/*
 * Picks the screen backend anew on each call from the settings.
 */
#include "platform/video.h"

namespace mowra::platform {

VideoBackend& ActiveVideo() {
    return device::DeviceSettings().video == device::Video::Window ? WindowVideo() : TheNullVideo();
}

}  // namespace mowra::platform

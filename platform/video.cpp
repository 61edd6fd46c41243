#include "platform/video.h"

namespace mowra::platform {

VideoBackend& videoBackend() {
    return device::settings().video == device::Video::Window ? windowVideo() : nullVideo();
}

}  // namespace mowra::platform

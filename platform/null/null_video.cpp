// The null screen: headless runs show nothing and take their input from
// scripts and tests (device.h), so a waiting thread waits for posts alone.
#include "platform/video.h"

namespace mowra::platform {
namespace {

class NullVideo final : public VideoBackend {
public:
    bool windowOpen() const override { return false; }
    bool openWindow(const std::string&, std::shared_ptr<ScreenFrame>, std::string*) override { return true; }
    void closeWindow() override {}
    bool onWindowThread() const override { return false; }
    void pump() override {}
    void waitForMessages(std::unique_lock<std::mutex>& lock, std::condition_variable& posted) override {
        // The lockstep clock runs on real time while the window thread waits here.
        windowThreadWaitsForMessages(true);
        posted.wait(lock);
        windowThreadWaitsForMessages(false);
    }
    void wake() override {}
    void showMessageBox(const std::string&, const std::string&) override {}
};

}  // namespace

VideoBackend& nullVideo() {
    static NullVideo* video = new NullVideo;
    return *video;
}

}  // namespace mowra::platform

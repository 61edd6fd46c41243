// The null screen: headless runs show nothing and take their input from
// scripts and tests (device.h), so a waiting thread waits for posts alone.
#include "platform/video.h"

namespace mowra::platform {
namespace {

class NullVideo final : public VideoBackend {
public:
    bool WindowOpen() const override { return false; }
    Result<void> OpenWindow(const std::string&, std::shared_ptr<ScreenFrame>) override { return {}; }
    void CloseWindow() override {}
    bool OnWindowThread() const override { return false; }
    void Pump() override {}
    void WaitForMessages(std::unique_lock<std::mutex>& lock, std::condition_variable& posted) override {
        // The lockstep clock runs on real time while the window thread waits here.
        WindowThreadWaitsForMessages(true);
        posted.wait(lock);
        WindowThreadWaitsForMessages(false);
    }
    void Wake() override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
};

}  // namespace

VideoBackend& TheNullVideo() {
    static NullVideo* video = new NullVideo;
    return *video;
}

}  // namespace mowra::platform

// Not a test: draws the result screen for two stores with the game's own
// drawing code and the real pictures (the packs beside it), in the 888
// format, as a PNG, for the browser suite's online game:
//     web_result_screen STORE_A STORE_B OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/device.h"
#include "tests/e2e/expected_screens.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: web_result_screen STORE_A STORE_B OUT.png\n");
        return 2;
    }
    ExpectedScreens screens;
    const RgbImage image = screens.Result(std::atoi(argv[1]), std::atoi(argv[2]));
    const mowra::device::Frame frame{image.width, image.height, {image.rgb.begin(), image.rgb.end()}};
    const mowra::Result<void> written = mowra::device::WritePng(argv[3], frame);
    if (!written) {
        std::fprintf(stderr, "web_result_screen: %s\n", written.Failure().message.c_str());
        return 1;
    }
    return 0;
}

// Geometry of the logical screen and the display scale factor.
#pragma once

// The logical screen is portrait, 240 x 320. Physical sizes are the logical
// ones times the scale factor, which is 1 on this device.
constexpr int kDisplayScale = 1;
constexpr int kScreenWidth = 240 * kDisplayScale;
constexpr int kScreenHeight = 320 * kDisplayScale;
constexpr int kScreenPixels = kScreenWidth * kScreenHeight;

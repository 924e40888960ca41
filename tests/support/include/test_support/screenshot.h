#pragma once
// Screenshots of the whole X screen (ImageMagick's import -window root) for window tests.
#include <cstdint>
#include <vector>

namespace test_support {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Each channel within tolerance.
bool near(const Rgb& a, const Rgb& b, int tolerance = 2);

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel

    // Black outside the screen.
    Rgb at(int x, int y) const;
};

// False when import fails or its picture cannot be read.
bool take_screenshot(Screenshot& screenshot);

} // namespace test_support

#pragma once
// Screen pictures for window tests; XServer::screenshot takes them.
#include <cstdint>
#include <string>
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

// Reads a binary 8-bit PPM file; false when it is not one or is cut short.
bool read_ppm(const std::string& path, Screenshot& screenshot);

} // namespace test_support

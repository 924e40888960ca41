/*
 * Loads binary PPM images as packed RGB bytes and compares their pixels within a tolerance per
 * channel.
 */
#include "test_support/screenshot.h"

#include <cstdlib>
#include <fstream>

namespace test_support {

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Three bytes per pixel and no row padding: with width 200, pixel (30, 2) starts at (2 * 200 +
    // 30) * 3 = 1290.
    const size_t offset = (size_t(y) * width + x) * 3;
    return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
}

bool read_ppm(const std::string& path, Screenshot& screenshot) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    file >> magic >> width >> height >> maxValue;
    // One whitespace byte ends the header; left unread, it would shift every channel by one.
    file.get();
    if (!file || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return false;
    screenshot.width = width;
    screenshot.height = height;
    screenshot.rgb.resize(size_t(width) * height * 3);
    file.read(reinterpret_cast<char*>(screenshot.rgb.data()), std::streamsize(screenshot.rgb.size()));
    return bool(file);
}

} // namespace test_support

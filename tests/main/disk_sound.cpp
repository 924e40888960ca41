/*
 * Loads a raw float recording and trims the silence at both ends without splitting a stereo frame.
 */
#include "disk_sound.h"

#include "test_support/file_text.h"

#include <cstring>
#include <string>

namespace game_test {

std::vector<float> read_disk_sound(const std::filesystem::path& file) {
    const std::string bytes = test_support::read_file_text(file);
    std::vector<float> samples(bytes.size() / 4);
    if (samples.empty()) return samples;
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    size_t last = samples.size();
    while (last > first && samples[last - 1] == 0.0f) --last;
    // Even indexes hold the left channel: if sound starts at sample 3, a right one, the cut moves
    // back to 2.
    first &= ~size_t(1);
    last = (last + 1) & ~size_t(1);
    return {samples.begin() + first, samples.begin() + last};
}

} // namespace game_test

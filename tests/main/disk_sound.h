#pragma once
// What SDL's disk audio driver wrote: float32 stereo samples.
#include <filesystem>
#include <vector>

namespace game_test {

// The samples of the file from the first to the last sound, whole frames, without the silence
// around them.
std::vector<float> read_disk_sound(const std::filesystem::path& file);

} // namespace game_test

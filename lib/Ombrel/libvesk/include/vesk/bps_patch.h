#pragma once
// Applying a "patch.bps" ROM patch: a pure function over byte ranges.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::mods {

// The largest image a patch may produce; a cartridge's whole address range is smaller.
inline constexpr size_t max_bps_target_size = size_t{256} << 20;

// 0 applied (target holds the result), 1 the patch is malformed or does not fit the source,
// 2 the patch is for a source of another size. On failure target keeps its contents.
// Neither the footer's checksums nor the declared target size are checked.
int32_t apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& target);

} // namespace vesk::mods

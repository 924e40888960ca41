#pragma once

// The scene settings of a preset. No scene setting is defined yet; the frame interpolation
// copies the defaults into each new interpolation state.

namespace Tolvo {

struct PresetScene {
    bool operator==(const PresetScene &) const = default;
};

} // namespace Tolvo

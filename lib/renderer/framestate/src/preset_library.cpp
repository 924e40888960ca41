/*
 * Turns a draw call and its workload into a comparable key, then finds the presets whose filter
 * equals that key.
 */
#include "tolvo/preset_library.h"

#include "tolvo/workload.h"

namespace Tolvo {

DrawCallKey PresetLibrary::makeDrawCallKey(const DrawCall &drawCall, const Workload &workload, const TextureCache *) const {
    DrawCallKey key;
    for (uint32_t i = 0; i < drawCall.rdpTileCount; i++) {
        const uint32_t index = drawCall.rdpTileIndex + i;
        // A tile index past the end adds hash 0, so the key still gets one hash per tile.
        key.tmemHashes.push_back(index < workload.drawCallTiles.size() ? workload.drawCallTiles[index].textureHash : 0);
    }
    key.colorCombiner[0] = drawCall.colorCombiner[0];
    key.colorCombiner[1] = drawCall.colorCombiner[1];
    key.otherModeL = drawCall.otherModeL;
    key.otherModeH = drawCall.otherModeH;
    key.geometryMode = drawCall.geometryMode;
    return key;
}

std::vector<DrawCallMatch> PresetLibrary::matchDrawCall(const DrawCallKey &key) const {
    std::vector<DrawCallMatch> matches;
    for (uint32_t i = 0; i < drawCallPresets.size(); i++) {
        const DrawCallPreset &preset = drawCallPresets[i];
        // The material index is checked here, so callers can index materialPresets with any match.
        if (preset.enabled && preset.filter == key && preset.materialIndex < materialPresets.size()) {
            matches.push_back({i, preset.materialIndex});
        }
    }
    return matches;
}

} // namespace Tolvo

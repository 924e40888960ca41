/*
 * Creates ten samplers that share one filter: the nine pairings of wrap, mirror and clamp for U
 * and V, plus a border one. The caller picks the filter and whether the nine use anisotropic
 * filtering.
 */
#include "tolvo/sampler_set.h"

#include <limits>

#include "tolvo/shader_library.h"

namespace Tolvo {

void ShaderLibrary::createSamplers(drenn::RenderDevice *device, SamplerSet &set, drenn::RenderFilter filter,
                                   bool anisotropy) {
    using Address = drenn::RenderTextureAddressMode;
    const auto make = [&](Address u, Address v, bool anisotropic) {
        // Mipmaps are blended linearly even in a nearest-filtered set. The bias of -0.25 picks a
        // slightly sharper level, so a computed level of 1.0 is sampled at 0.75. The largest float
        // as maxLOD leaves the level limited just by the image's own mip count, and maxAnisotropy
        // has no effect while anisotropy is off.
        return device->createSampler({
            .minFilter = filter,
            .magFilter = filter,
            .mipmapMode = drenn::RenderFilter::LINEAR,
            .addressU = u,
            .addressV = v,
            .addressW = Address::CLAMP,
            .mipLODBias = -0.25f,
            .maxAnisotropy = 16,
            .anisotropyEnabled = anisotropic,
            .comparisonFunc = drenn::RenderComparisonFunction::NEVER,
            .comparisonEnabled = false,
            .borderColor = drenn::RenderBorderColor::OPAQUE_BLACK,
            .minLOD = 0.0f,
            .maxLOD = std::numeric_limits<float>::max(),
            .shaderVisibility = drenn::RenderShaderStageFlag::VERTEX | drenn::RenderShaderStageFlag::GEOMETRY |
                                drenn::RenderShaderStageFlag::PIXEL | drenn::RenderShaderStageFlag::COMPUTE,
        });
    };
    // The first word of a name is the U mode, the second the V mode: wrapMirror repeats along U
    // and mirrors along V.
    set.wrapWrap = make(Address::WRAP, Address::WRAP, anisotropy);
    set.wrapMirror = make(Address::WRAP, Address::MIRROR, anisotropy);
    set.wrapClamp = make(Address::WRAP, Address::CLAMP, anisotropy);
    set.mirrorWrap = make(Address::MIRROR, Address::WRAP, anisotropy);
    set.mirrorMirror = make(Address::MIRROR, Address::MIRROR, anisotropy);
    set.mirrorClamp = make(Address::MIRROR, Address::CLAMP, anisotropy);
    set.clampWrap = make(Address::CLAMP, Address::WRAP, anisotropy);
    set.clampMirror = make(Address::CLAMP, Address::MIRROR, anisotropy);
    set.clampClamp = make(Address::CLAMP, Address::CLAMP, anisotropy);
    // Only the video-interface pass samples it, at level 0 of a one-level image: anisotropy adds
    // nothing there, and on a software rasterizer it doubled the cost of that pass.
    set.borderBorder = make(Address::BORDER, Address::BORDER, false);
}

} // namespace Tolvo

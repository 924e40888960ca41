#include "tolvo/sampler_set.h"

#include <limits>

#include "tolvo/shader_library.h"

namespace Tolvo {

void ShaderLibrary::createSamplers(drenn::RenderDevice *device, SamplerSet &set, drenn::RenderFilter filter,
                                   bool anisotropy) {
    using Address = drenn::RenderTextureAddressMode;
    const auto make = [&](Address u, Address v) {
        return device->createSampler({
            .minFilter = filter,
            .magFilter = filter,
            .mipmapMode = drenn::RenderFilter::LINEAR,
            .addressU = u,
            .addressV = v,
            .addressW = Address::CLAMP,
            .mipLODBias = -0.25f,
            .maxAnisotropy = 16,
            .anisotropyEnabled = anisotropy,
            .comparisonFunc = drenn::RenderComparisonFunction::NEVER,
            .comparisonEnabled = false,
            .borderColor = drenn::RenderBorderColor::OPAQUE_BLACK,
            .minLOD = 0.0f,
            .maxLOD = std::numeric_limits<float>::max(),
            .shaderVisibility = drenn::RenderShaderStageFlag::VERTEX | drenn::RenderShaderStageFlag::GEOMETRY |
                                drenn::RenderShaderStageFlag::PIXEL | drenn::RenderShaderStageFlag::COMPUTE,
        });
    };
    set.wrapWrap = make(Address::WRAP, Address::WRAP);
    set.wrapMirror = make(Address::WRAP, Address::MIRROR);
    set.wrapClamp = make(Address::WRAP, Address::CLAMP);
    set.mirrorWrap = make(Address::MIRROR, Address::WRAP);
    set.mirrorMirror = make(Address::MIRROR, Address::MIRROR);
    set.mirrorClamp = make(Address::MIRROR, Address::CLAMP);
    set.clampWrap = make(Address::CLAMP, Address::WRAP);
    set.clampMirror = make(Address::CLAMP, Address::MIRROR);
    set.clampClamp = make(Address::CLAMP, Address::CLAMP);
    set.borderBorder = make(Address::BORDER, Address::BORDER);
}

} // namespace Tolvo

#pragma once

// A texture cache on the recording device: uploads are processed by its upload thread and land
// in the texture map without a GPU.

#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/texture_cache.h"

#include "test_support/recording_device.h"

namespace tolvo_test {

struct RecordingTextureCache {
    test_support::RecordingDevice device;
    Tolvo::RenderWorker directWorker{&device, "Texture Direct", drenn::RenderCommandListType::DIRECT};
    Tolvo::RenderWorker copyWorker{&device, "Texture Copy", drenn::RenderCommandListType::COPY};
    Tolvo::ShaderLibrary shaderLibrary{false, false};
    Tolvo::TextureCache cache{&directWorker, &copyWorker, 1, &shaderLibrary};

    size_t slotCount() {
        std::lock_guard lock(cache.textureMapMutex);
        return cache.textureMap.textures.size();
    }
};

} // namespace tolvo_test

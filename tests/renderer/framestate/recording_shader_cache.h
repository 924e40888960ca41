#pragma once
// A raster shader cache whose one compile thread only records the descriptions it is handed,
// building nothing.

#include "tolvo/raster_shader_cache.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tolvo_test {

class RecordingShaderCache {
public:
    // Every description queued so far, in queue order: a marker queued behind them is waited for.
    std::vector<Tolvo::ShaderDescription> queued() {
        const Tolvo::ShaderDescription marker = {~0u, ~0u, ~0u, ~0u, markers++};
        cache.submit(marker);
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return !handed.empty() && handed.back() == marker; });
        std::vector<Tolvo::ShaderDescription> result;
        for (const Tolvo::ShaderDescription &d : handed) {
            if (d.colorCombinerL != ~0u || d.otherModeH != ~0u) result.push_back(d);
        }
        return result;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Tolvo::ShaderDescription> handed;
    uint32_t markers = 0;

public:
    Tolvo::RasterShaderCache cache{1, 1, {}, [this](const Tolvo::ShaderDescription &d) -> std::unique_ptr<Tolvo::RasterShader> {
        {
            std::lock_guard lock(mutex);
            handed.push_back(d);
        }
        changed.notify_all();
        return nullptr;
    }};
};

} // namespace tolvo_test

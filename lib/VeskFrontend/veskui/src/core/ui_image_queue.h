#pragma once
// The queue through which any thread hands images to the UI render interface.
#include "veskui/rml_render_interface.h"

#include <concurrentqueue.h>

namespace veskui {

struct RmlRenderInterface_Tolvo_impl::ImageQueue {
    static constexpr size_t initial_capacity = 1024;
    // Producers enqueue without tokens; only the draw hook's thread dequeues.
    moodycamel::ConcurrentQueue<ImageFromBytes> queue{initial_capacity};
};

} // namespace veskui

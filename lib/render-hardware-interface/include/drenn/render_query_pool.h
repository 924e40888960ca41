#pragma once
#include <cstdint>

namespace drenn {

// A pool of timestamp queries with its result array.
struct RenderQueryPool {
    virtual ~RenderQueryPool() = default;
    // Reads every timestamp back (without waiting for the GPU) and converts it to nanoseconds.
    virtual void queryResults() = 0;
    // getCount() values in nanoseconds, valid until the next queryResults.
    virtual const uint64_t* getResults() const = 0;
    virtual uint32_t getCount() const = 0;
};

} // namespace drenn

#pragma once
// The order of one submission on a native queue. Semaphores are fences whose value counts the
// signals: a semaphore starts at the value its fence is created with, so waiting on one that
// nobody signalled waits for nothing.
#include "d3d12/d3d12_common.h"

#include <cstdint>

namespace drenn {

inline constexpr uint64_t D3D12SemaphoreInitialValue = 1;

struct D3D12CommandListTag;

// Queue has the Wait, ExecuteCommandLists and Signal calls of a native queue; semaphoreOf gives
// a semaphore (with nativeFence and semaphoreValue) for each element of the semaphore arrays,
// nativeList the native command list of each element of the list array.
template <typename Queue, typename SemaphoreElement, typename ListElement, typename SemaphoreOf, typename NativeList>
void submitD3D12CommandLists(Queue* queue, const ListElement* lists, uint32_t listCount,
                             const SemaphoreElement* waitSemaphores, uint32_t waitCount,
                             const SemaphoreElement* signalSemaphores, uint32_t signalCount, SemaphoreOf&& semaphoreOf,
                             NativeList&& nativeList) {
    for (uint32_t i = 0; i < waitCount; i++) {
        auto& semaphore = semaphoreOf(waitSemaphores[i]);
        queue->Wait(semaphore.nativeFence, semaphore.semaphoreValue);
    }
    auto& natives = threadScratch<ID3D12CommandList*, D3D12CommandListTag>();
    for (uint32_t i = 0; i < listCount; i++) natives.push_back(nativeList(lists[i]));
    if (!natives.empty()) queue->ExecuteCommandLists(UINT(natives.size()), natives.data());
    for (uint32_t i = 0; i < signalCount; i++) {
        auto& semaphore = semaphoreOf(signalSemaphores[i]);
        semaphore.semaphoreValue++;
        queue->Signal(semaphore.nativeFence, semaphore.semaphoreValue);
    }
}

// Timestamp ticks at frequency ticks per second, in nanoseconds.
inline uint64_t d3d12TicksToNanoseconds(uint64_t ticks, uint64_t frequency) {
    return static_cast<uint64_t>(double(ticks) / double(frequency) * 1e9);
}

} // namespace drenn

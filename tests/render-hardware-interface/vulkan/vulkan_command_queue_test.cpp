/*
 * Tests how command queues share native Vulkan queues and how they submit. The first test checks
 * the choice of native queue on a hand-filled family, without a device. The device tests submit
 * from several threads at once, each with its own list, fence and buffers, and then make a
 * submission fail to see that waiting on its fence still returns.
 */
#include "vulkan/vulkan_command_queue.h"

#include "vulkan/vulkan_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace drenn;
using drenn_test::VulkanDeviceTest;

TEST(VulkanQueuePick, CommandQueuesSpreadOverTheLeastUsedNativeQueue) {
    VulkanQueueFamily family;
    family.queues.resize(4);
    std::vector<VulkanCommandQueue*> fakes(6);  // only their addresses are used
    // Picks and registers in one step, because the next pick depends on how many command queues
    // each native queue already holds.
    auto bind = [&](int i) {
        const uint32_t index = pickVulkanQueue(family);
        family.queues[index].commandQueues.insert(reinterpret_cast<VulkanCommandQueue*>(&fakes[i]));
        return index;
    };
    EXPECT_EQ(bind(0), 0u);
    EXPECT_EQ(bind(1), 1u);
    EXPECT_EQ(bind(2), 2u);
    EXPECT_EQ(bind(3), 3u);
    // With one command queue on each native queue the counts tie, and the lowest index wins.
    EXPECT_EQ(bind(4), 0u);
    family.queues[2].commandQueues.clear();  // the command queue on native queue 2 goes away
    // The counts are now 2, 1, 0, 1, so the emptied queue is chosen rather than the next in turn.
    EXPECT_EQ(bind(5), 2u);
}

// Each thread has its own command queue and list; all of them reach lavapipe's one native
// queue, whose mutex must keep the submissions apart (the validation layer's thread checks
// report any overlap).
TEST_F(VulkanDeviceTest, QueuesOnOneNativeQueueSubmitFromSeveralThreads) {
    const RenderCommandListType types[] = {RenderCommandListType::DIRECT, RenderCommandListType::DIRECT,
                                           RenderCommandListType::COMPUTE, RenderCommandListType::COPY};
    constexpr int threadCount = 4;
    constexpr int rounds = 40;
    constexpr uint64_t size = 4096;
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (RenderCommandListType type : types) queues.push_back(device->createCommandQueue(type));
    for (const auto& q : queues) {
        EXPECT_EQ(static_cast<VulkanCommandQueue&>(*q).queue, static_cast<VulkanCommandQueue&>(*queue).queue);
    }

    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates. The strings are read after the joins.
    std::vector<std::string> failures(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            RenderCommandQueue& own = *queues[t];
            auto ownList = own.createCommandList();
            auto ownFence = device->createCommandFence();
            auto upload = makeBuffer(size, RenderHeapType::UPLOAD);
            auto readback = makeBuffer(size, RenderHeapType::READBACK);
            for (int round = 0; round < rounds; round++) {
                // The largest value is 3 * 64 + 39 = 231, so nothing wraps and no two rounds or
                // threads share a value. Stale bytes or bytes of another thread are noticed.
                const uint8_t value = uint8_t(t * 64 + round);
                std::memset(upload->map(), value, size);
                upload->unmap();
                ownList->begin();
                ownList->copyBuffer(readback.get(), upload.get());
                ownList->end();
                const RenderCommandList* lists[] = {ownList.get()};
                own.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, ownFence.get());
                // The wait must come before the readback, and before the next round overwrites the
                // upload buffer and records the list again.
                own.waitForCommandFence(ownFence.get());
                const auto* bytes = static_cast<const uint8_t*>(readback->map());
                const bool same = std::all_of(bytes, bytes + size, [&](uint8_t b) { return b == value; });
                readback->unmap();
                if (!same) failures[t] = "round " + std::to_string(round) + " read back the wrong bytes";
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// Has the signature of vkQueueSubmit but submits nothing, so the GPU will never signal the fence.
VKAPI_ATTR VkResult VKAPI_CALL failingSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
    return VK_ERROR_DEVICE_LOST;
}

TEST_F(VulkanDeviceTest, FailedSubmissionDoesNotLeaveTheFenceWaitHanging) {
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    const PFN_vkQueueSubmit realSubmit = vkQueueSubmit;
    // Swapped in for this one call; the real function is back before the next submission.
    vkQueueSubmit = failingSubmit;
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    vkQueueSubmit = realSubmit;

    // Waits on a second thread, so this one can give up after ten seconds. The future's destructor
    // would block on an unfinished task, which is why a hang ends the process.
    auto wait = std::async(std::launch::async, [&] { queue->waitForCommandFence(fence.get()); });
    if (wait.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the fence wait hangs after a failed submission\n");
        std::_Exit(1);  // the waiting thread cannot be joined
    }

    // The fence serves the next submission as usual.
    list->begin();
    submitAndWait(*list);
}

} // namespace

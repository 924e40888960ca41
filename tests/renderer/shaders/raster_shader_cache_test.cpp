// The raster shader cache: submission, lookup, clearing and its compile threads, with builds
// held back by a gate on the recording device, and real builds on lavapipe; the embedded
// templates and uber programs throughout.

#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/shader_library.h"

#include "test_support/recording_device.h"
#include "test_support/vulkan_test_device.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Tolvo::RasterShader;
using Tolvo::RasterShaderCache;
using Tolvo::ShaderDescription;
using namespace std::chrono_literals;

// The embedded programs; without everySlot the templates of slots 0, 2 and 3 (the flat colour
// taken from the smooth one) are left out.
Tolvo::RasterPrograms programs(bool everySlot) {
    Tolvo::RasterPrograms result = Tolvo::embeddedRasterPrograms();
    if (!everySlot) {
        for (uint32_t slot : {0u, 2u, 3u}) result.templates[slot][0] = result.templates[slot][1] = {};
    }
    return result;
}

const ShaderDescription d1 = {1, 0, 0x30, 0, 0}, d2 = {2, 0, 0, 1u << 20, 0x4}, d3 = {0, 1, 0x100, 0, 0x2};

// Builds go through a gate and are logged in the order the compile threads take them; a marker
// submitted behind other descriptions shows, once taken, that the queue before it was taken too.
class Builds {
public:
    std::unique_ptr<RasterShader> build(RasterShaderCache &cache, const ShaderDescription &d) {
        {
            std::unique_lock lock(mutex);
            handed.push_back(d);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }
        return cache.buildShader(d);
    }
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    // Waits until n descriptions were taken; returns what was taken.
    std::vector<ShaderDescription> waitForHanded(size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return handed.size() >= n; });
        return handed;
    }
    // Every description taken up to a marker queued now, markers left out.
    std::vector<ShaderDescription> drain(RasterShaderCache &cache) {
        const ShaderDescription marker = {~0u, ~0u, ~0u, ~0u, markers++};
        cache.submit(marker);
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return std::find(handed.begin(), handed.end(), marker) != handed.end(); });
        std::vector<ShaderDescription> result;
        for (const ShaderDescription &d : handed) {
            if (d.colorCombinerL != ~0u) result.push_back(d);
        }
        return result;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ShaderDescription> handed;
    bool open = true;
    uint32_t markers = 0;
};

// Waits until a description is built, without ever blocking the cache.
bool builtWithin(const RasterShaderCache &cache, const ShaderDescription &d, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (cache.find(d) == nullptr) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ShaderCacheRecorded : public ::testing::Test {
protected:
    void SetUp() override {
        device.capabilities.specializedShaders = true; // as both back ends
        Tolvo::ShaderLibrary::createSamplers(&device, library.linearSamplers, drenn::RenderFilter::LINEAR, true);
        Tolvo::ShaderLibrary::createSamplers(&device, library.nearestSamplers, drenn::RenderFilter::NEAREST, false);
    }
    void make(uint32_t compileThreads, bool everySlot = true) {
        cache.reset();
        // The cache under construction or destruction: a thread may still build while it is destroyed.
        cache = std::make_unique<RasterShaderCache>(compileThreads, 2, programs(everySlot),
                                                    [this](const ShaderDescription &d) { return builds.build(*current, d); });
        current = cache.get();
    }
    void setup() { cache->setup(&device, drenn::RenderShaderFormat::SPIRV, library, {.sampleCount = 1}); }

    test_support::RecordingDevice device;
    Tolvo::ShaderLibrary library{false, false};
    Builds builds;
    RasterShaderCache *current = nullptr;
    std::unique_ptr<RasterShaderCache> cache;
};

TEST_F(ShaderCacheRecorded, ADescriptionIsQueuedOnceUntilTheCacheIsCleared) {
    make(1);
    setup();
    cache->submit(d1);
    cache->submit(d2);
    cache->submit(d1);
    EXPECT_EQ(builds.drain(*cache), (std::vector{d1, d2}));
    ASSERT_TRUE(builtWithin(*cache, d2));
    EXPECT_EQ(cache->find(d1)->getDescription(), d1);
    EXPECT_EQ(cache->find(d2)->getDescription(), d2);
    EXPECT_NE(cache->find(d1)->getPipeline(), nullptr);
    EXPECT_EQ(cache->find(d3), nullptr) << "find never submits";
    cache->submit(d1);
    EXPECT_EQ(builds.drain(*cache), (std::vector{d1, d2}));

    cache->waitForAll();
    cache->clear();
    EXPECT_EQ(cache->shaderCount(), 0u);
    EXPECT_EQ(cache->find(d1), nullptr);
    cache->submit(d1);
    EXPECT_EQ(builds.drain(*cache), (std::vector{d1, d2, d1}));
    EXPECT_TRUE(builtWithin(*cache, d1));
}

TEST_F(ShaderCacheRecorded, FindReturnsNullWhileQueuedOrBuildingAndNeverWaits) {
    make(1);
    setup();
    builds.setOpen(false);
    cache->submit(d1);
    cache->submit(d2);
    ASSERT_EQ(builds.waitForHanded(1).size(), 1u);
    // d1 is being built (held at the gate), d2 queued: neither lookup waits for them.
    EXPECT_EQ(cache->find(d1), nullptr);
    EXPECT_EQ(cache->find(d2), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    builds.setOpen(true);
    EXPECT_TRUE(builtWithin(*cache, d1));
    EXPECT_TRUE(builtWithin(*cache, d2));
    EXPECT_EQ(cache->shaderCount(), 2u);
}

TEST_F(ShaderCacheRecorded, WaitingForAllDropsTheQueuedDescriptions) {
    make(1);
    setup();
    builds.setOpen(false);
    cache->submit(d1);
    cache->submit(d2);
    cache->submit(d3);
    ASSERT_EQ(builds.waitForHanded(1).size(), 1u);
    // waitForAll empties the queue at once, then waits for the build of d1 to end.
    std::thread opener([&] {
        std::this_thread::sleep_for(200ms);
        builds.setOpen(true);
    });
    cache->waitForAll();
    opener.join();
    EXPECT_NE(cache->find(d1), nullptr) << "the build under way is finished";
    cache->submit(d2);
    EXPECT_EQ(builds.drain(*cache), std::vector{d1}) << "dropped, and still submitted";
    EXPECT_EQ(cache->find(d2), nullptr);
    cache->clear();
    cache->submit(d2);
    EXPECT_EQ(builds.drain(*cache), (std::vector{d1, d2}));
}

TEST_F(ShaderCacheRecorded, NothingIsQueuedWhileTheDeviceBuildsNoSpecialisedShaders) {
    make(1);
    device.capabilities.specializedShaders = false;
    setup();
    cache->submit(d1);
    device.capabilities.specializedShaders = true;
    setup();
    EXPECT_TRUE(builds.drain(*cache).empty());
    EXPECT_EQ(cache->find(d1), nullptr);
}

TEST_F(ShaderCacheRecorded, ABuildThatFailsIsReportedAndTheThreadGoesOn) {
    // Without the smooth-colour templates a description whose flat colour is the smooth one
    // (flags bit 3) has no template to be specialised from, and its build raises.
    testing::internal::CaptureStderr();
    make(1, false);
    setup();
    const ShaderDescription smoothIsFlat = {0, 0, 0, 0, 0x8};
    cache->submit(smoothIsFlat);
    cache->submit(d1);
    EXPECT_EQ(builds.drain(*cache), (std::vector{smoothIsFlat, d1}));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("was not built: Raster shader specialization failed\n"), std::string::npos) << messages;
    EXPECT_EQ(cache->find(smoothIsFlat), nullptr) << "left on the uber shader";
    EXPECT_TRUE(builtWithin(*cache, d1));
    cache->waitForAll();
    EXPECT_EQ(cache->shaderCount(), 2u) << "d1 and the marker";
}

TEST_F(ShaderCacheRecorded, BuildingBeforeSetUpIsReportedNotFollowed) {
    testing::internal::CaptureStderr();
    make(1);
    cache->submit(d1);
    builds.drain(*cache);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("was not built: Raster shader cache is not set up\n"), std::string::npos) << messages;
    EXPECT_EQ(cache->shaderCount(), 0u);
}

// The ids of the process's threads named "Tolvo Shader".
std::vector<id_t> shaderThreads() {
    std::vector<id_t> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Tolvo Shader") ids.push_back(id_t(std::stoul(entry.path().filename().string())));
    }
    return ids;
}

TEST_F(ShaderCacheRecorded, CompileThreadsAreNamedAndRunAtTheLowestPriority) {
    make(3);
    std::vector<id_t> ids;
    const auto end = std::chrono::steady_clock::now() + 30s;
    auto lowered = [&] {
        ids = shaderThreads();
        return ids.size() == 3 &&
               std::all_of(ids.begin(), ids.end(), [](id_t id) { return getpriority(PRIO_PROCESS, id) > 0; });
    };
    while (!lowered() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ids.size(), 3u);
    for (id_t id : ids) EXPECT_GT(getpriority(PRIO_PROCESS, id), 0) << id;
}

TEST_F(ShaderCacheRecorded, DestroyingTheCacheJoinsItsThreads) {
    // Idle threads, many times over: a stop request that missed a thread would hang here.
    for (int i = 0; i < 100; i++) {
        make(4);
        cache.reset();
    }
    // Threads still working through a queue: each stops after the build it is on.
    make(2);
    setup();
    builds.setOpen(false);
    for (uint32_t i = 0; i < 20; i++) cache->submit({i, 0, 0, 0, 0});
    ASSERT_EQ(builds.waitForHanded(2).size(), 2u);
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        builds.setOpen(true);
    });
    cache.reset();
    opener.join();
}

class ShaderCacheGPU : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        Tolvo::ShaderLibrary::createSamplers(device.get(), library.linearSamplers, drenn::RenderFilter::LINEAR, true);
        Tolvo::ShaderLibrary::createSamplers(device.get(), library.nearestSamplers, drenn::RenderFilter::NEAREST, false);
    }
    void TearDown() override {
        cache.reset();
        library.linearSamplers = {};
        library.nearestSamplers = {};
        VulkanDeviceTest::TearDown();
    }

    Tolvo::ShaderLibrary library{false, false};
    std::unique_ptr<RasterShaderCache> cache;
};

TEST_F(ShaderCacheGPU, CompileThreadsBuildTheSubmittedDescriptions) {
    cache = std::make_unique<RasterShaderCache>(2, 3, programs(true));
    for (uint32_t samples : {1u, 4u}) {
        cache->setup(device.get(), drenn::RenderShaderFormat::SPIRV, library, {.sampleCount = samples});
        ASSERT_NE(cache->getUberShader(), nullptr);
        const ShaderDescription smoothIsFlat = {3, 0, 0x4000 | 0x30, 1u << 20, 0x8};
        for (const ShaderDescription &d : {d1, d2, d3, smoothIsFlat, d1}) cache->submit(d);
        for (const ShaderDescription &d : {d1, d2, d3, smoothIsFlat}) {
            ASSERT_TRUE(builtWithin(*cache, d)) << samples;
            EXPECT_NE(cache->find(d)->getPipeline(), nullptr);
        }
        EXPECT_EQ(cache->shaderCount(), 4u);
        cache->getUberShader()->waitForPipelines();
        EXPECT_NE(cache->getUberShader()->getPipeline(true, true, false), nullptr);
        // A change of multisampling: what was built goes, the uber shader is made anew.
        cache->waitForAll();
        cache->clear();
    }
}

} // namespace

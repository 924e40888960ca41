// Output frames of the workload thread on lavapipe with the validation layer: frames the State
// hands over are drawn at the frame's scale into the shared state's targets, cut short by a
// partial presentation, redirected into frame targets, and interpolated between game frames.

#include "interpreter_fixture.h"

#include "tolvo/buffer_uploader.h"
#include "tolvo/raster_programs.h"
#include "tolvo/raster_shader_cache.h"
#include "tolvo/render_worker.h"
#include "tolvo/shader_library.h"
#include "tolvo/shared_render_state.h"
#include "tolvo/texture_cache.h"
#include "tolvo/workload_frame_processing.h"

#include "test_cartridge/cartridge.h"
#include "test_cartridge/graphics_microcode.h"
#include "test_support/queue_consumers.h"
#include "test_support/vulkan_test_device.h"
#include "vesk/guest_memory.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace tolvo_test;

namespace {

using namespace std::chrono_literals;

constexpr uint32_t GuestBytes = 8u << 20;
constexpr uint32_t ScreenA = 0x100000;
constexpr uint32_t ScreenB = 0x180000;
constexpr uint32_t Width = 320, Height = 240;
constexpr drenn::RenderFormat ColorFormat = drenn::RenderFormat::R8G8B8A8_UNORM;

// RGBA5551 to the 8-bit channels a colour target holds.
std::array<uint8_t, 4> unpack5551(uint16_t c) {
    const auto widen = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return {widen(c >> 11 & 31), widen(c >> 6 & 31), widen(c >> 1 & 31), uint8_t((c & 1) * 255)};
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;

    std::array<uint8_t, 4> at(uint32_t x, uint32_t y) const {
        const uint8_t *p = bytes.data() + (size_t(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    bool rgbNear(uint32_t x, uint32_t y, const std::array<uint8_t, 4> &c) const {
        const auto p = at(x, y);
        for (int i = 0; i < 3; i++) {
            if (std::abs(int(p[i]) - int(c[i])) > 2) return false;
        }
        return true;
    }
};

// What the real processing left for one frame, captured on the workload thread right after it.
struct Captured {
    uint64_t workloadId = 0;
    float weight = 0.0f;
    uint32_t frameTargetIndex = 0;
    // Sample count of the displayed image's own target, and the image shown for the frame: the
    // frame target when there is one, else that own target.
    uint32_t ownSamples = 0;
    Image shown;
    uint64_t timestamps[2] = {};
    double gpuMs = -1.0;
};

// The real processor, followed by a hook that reads what it drew.
class CapturingProcessor : public Tolvo::FrameProcessor {
public:
    void processWorkloadFrame(Tolvo::WorkloadQueue &queue, const Tolvo::WorkloadFrame &frame) override {
        gpu.processWorkloadFrame(queue, frame);
        std::function<void(Tolvo::WorkloadQueue &, const Tolvo::WorkloadFrame &)> hook;
        {
            std::lock_guard lock(mutex);
            hook = after;
        }
        if (hook) hook(queue, frame);
    }
    void setHook(std::function<void(Tolvo::WorkloadQueue &, const Tolvo::WorkloadFrame &)> value) {
        std::lock_guard lock(mutex);
        after = std::move(value);
    }

private:
    Tolvo::GPUFrameProcessor gpu;
    std::mutex mutex;
    std::function<void(Tolvo::WorkloadQueue &, const Tolvo::WorkloadFrame &)> after;
};

// A State drawing into a running workload queue with the real frame processing, a frozen clock
// (no frame is late) and the pacing test consumer as the present side. Parameterless tests run
// without multisampling at scale 1, not rendering to RAM.
class FrameProcessingVulkan : public drenn_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        emulatorConfig.framebuffer.renderToRAM = false;
    }
    // Builds everything for the sample count and starts the queue; the configuration first.
    void start(uint32_t sampleCount, uint32_t scale, int32_t targetRate) {
        const drenn::RenderMultisampling multisampling = Tolvo::RasterShader::makeMultisampling(sampleCount, true);
        library = std::make_unique<Tolvo::ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisampledShaders(renderInterface.get(), device.get(), multisampling);
        shaderCache = std::make_unique<Tolvo::RasterShaderCache>(1, 2, Tolvo::embeddedRasterPrograms());
        shaderCache->setup(device.get(), drenn::RenderShaderFormat::SPIRV, *library, multisampling);
        stateWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Framebuffer Graphics", drenn::RenderCommandListType::DIRECT);
        workloadWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Workload Graphics", drenn::RenderCommandListType::DIRECT);
        directWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Direct", drenn::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<Tolvo::RenderWorker>(device.get(), "Texture Copy", drenn::RenderCommandListType::COPY);
        textureCache = std::make_unique<Tolvo::TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        for (auto &uploader : stateUploaders) uploader = std::make_unique<Tolvo::BufferUploader>(device.get());
        for (auto &uploader : queueUploaders) uploader = std::make_unique<Tolvo::BufferUploader>(device.get());

        shared.renderTargetManager.setMultisampling(multisampling);
        userConfig.resolution = Tolvo::UserConfiguration::Resolution::Manual;
        userConfig.resolutionMultiplier = scale;
        userConfig.refreshRate =
            targetRate != 0 ? Tolvo::UserConfiguration::RefreshRate::Manual : Tolvo::UserConfiguration::RefreshRate::Original;
        userConfig.refreshRateTarget = targetRate;
        Tolvo::storeUserConfig(shared, userConfig, true);

        interpreter.setState(&state);
        state.setup({.interpreter = &interpreter,
                     .device = device.get(),
                     .shaderLibrary = library.get(),
                     .worker = stateWorker.get(),
                     .uploaders = {stateUploaders[0].get(), stateUploaders[1].get(), stateUploaders[2].get()},
                     .workloadQueue = &queue,
                     .rasterShaderCache = shaderCache.get(),
                     .textureCache = textureCache.get(),
                     .emulatorConfig = &emulatorConfig,
                     .enhancementConfig = &enhancementConfig,
                     .userConfig = &userConfig});
        Tolvo::WorkloadQueue::Setup setup;
        setup.device = device.get();
        setup.worker = workloadWorker.get();
        setup.uploaders = {queueUploaders[0].get(), queueUploaders[1].get(), queueUploaders[2].get()};
        setup.sharedState = &shared;
        setup.shaderLibrary = library.get();
        setup.rasterShaderCache = shaderCache.get();
        setup.textureCache = textureCache.get();
        setup.frameProcessor = &processor;
        setup.clock = [] { return int64_t(0); };
        queue.start(setup);
    }

    void TearDown() override {
        // The threads end before anything they draw with goes.
        pacing.reset();
        queueOwner.reset();
        stateOwner.reset();
        sharedOwner.reset();
        for (auto &uploader : stateUploaders) uploader.reset();
        for (auto &uploader : queueUploaders) uploader.reset();
        textureCache.reset();
        shaderCache.reset();
        directWorker.reset();
        copyWorker.reset();
        stateWorker.reset();
        workloadWorker.reset();
        library.reset();
        VulkanDeviceTest::TearDown();
    }

    Tolvo::RDP &rdp() { return *state.rdp; }
    void fill(uint32_t address, uint16_t width, uint16_t color, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        rdp().setColorImage(0, 2, width, address);
        rdp().setScissor(0, 0, 0, int32_t(width) * 4, int32_t(Height) * 4);
        rdp().setOtherMode(0x382C30, 0);
        rdp().setFillColor(uint32_t(color) << 16 | color);
        rdp().fillRectangle(left * 4, top * 4, (right - 1) * 4, (bottom - 1) * 4);
    }
    // Ends the frame; edit changes the handed-over workload before the workload thread reads it.
    void handOver(const std::function<void(Tolvo::Workload &)> &edit = {}) {
        state.setExtendedFramerate(20);
        {
            std::lock_guard processing(queue.processingMutex);
            const uint32_t slot = queue.writeCursor;
            state.fullSync();
            if (edit) edit(queue.workloads[slot]);
        }
        published++;
    }
    // Waits until every handed-over workload is done and given back.
    void waitDone() {
        const uint32_t target = (Tolvo::SlotRing::SlotCount - 1 + published) % Tolvo::SlotRing::SlotCount;
        for (int i = 0; i < 20000; i++) {
            {
                std::lock_guard ring(queue.ringMutex);
                if (queue.releasedCursor == target && queue.readCursor == queue.writeCursor) break;
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard processing(queue.processingMutex);
    }
    Image read(Tolvo::RenderTarget &target) {
        Image image{target.width, target.height, {}};
        if (!target.isEmpty()) image.bytes = readTexture(*target.texture, target.width, target.height, ColorFormat);
        return image;
    }
    // Every frame of the given workloads, read back on the workload thread.
    void captureFrames() {
        processor.setHook([this](Tolvo::WorkloadQueue &q, const Tolvo::WorkloadFrame &frame) {
            Captured c;
            c.workloadId = q.workloads[frame.current->workloadIndices[0]].id;
            c.weight = frame.weight;
            c.frameTargetIndex = frame.frameTargetIndex;
            Tolvo::RenderTarget *own = shared.renderTargetManager.get(frame.displayedKey, true);
            c.ownSamples = own->multisampling.sampleCount;
            Tolvo::RenderTarget *shown = frame.frameTarget != nullptr ? frame.frameTarget : own;
            if (shown->multisampling.sampleCount < 2) c.shown = read(*shown);
            c.timestamps[0] = q.frameTimestamps[0];
            c.timestamps[1] = q.frameTimestamps[1];
            c.gpuMs = q.gpuTimer.data()[(q.gpuTimer.index() + q.gpuTimer.size() - 1) % q.gpuTimer.size()].load();
            std::lock_guard lock(capturedMutex);
            captured.push_back(std::move(c));
        });
    }
    std::vector<Captured> frames() {
        std::lock_guard lock(capturedMutex);
        return captured;
    }
    Tolvo::RenderTarget *colorTarget(uint32_t address, uint32_t width = Width) {
        return shared.renderTargetManager.get({address, width, 2, Tolvo::RenderTarget::Color}, true);
    }

    Guest guest{GuestBytes};
    uint32_t miInterrupt = 0;
    Tolvo::EmulatorConfiguration emulatorConfig;
    Tolvo::EnhancementConfiguration enhancementConfig;
    Tolvo::UserConfiguration userConfig;
    std::unique_ptr<Tolvo::ShaderLibrary> library;
    std::unique_ptr<Tolvo::RasterShaderCache> shaderCache;
    std::unique_ptr<Tolvo::RenderWorker> stateWorker, workloadWorker, directWorker, copyWorker;
    std::unique_ptr<Tolvo::TextureCache> textureCache;
    std::array<std::unique_ptr<Tolvo::BufferUploader>, 3> stateUploaders, queueUploaders;
    std::unique_ptr<Tolvo::SharedRenderState> sharedOwner = std::make_unique<Tolvo::SharedRenderState>();
    Tolvo::SharedRenderState &shared = *sharedOwner;
    std::unique_ptr<test_support::PacingConsumer> pacing = std::make_unique<test_support::PacingConsumer>(shared);
    CapturingProcessor processor;
    std::unique_ptr<Tolvo::WorkloadQueue> queueOwner = std::make_unique<Tolvo::WorkloadQueue>();
    Tolvo::WorkloadQueue &queue = *queueOwner;
    std::unique_ptr<Tolvo::State> stateOwner = std::make_unique<Tolvo::State>(guest.rdram, guest.size, &miInterrupt, [] {});
    Tolvo::State &state = *stateOwner;
    Tolvo::Interpreter interpreter;
    uint32_t published = 0;
    std::mutex capturedMutex;
    std::vector<Captured> captured;
};

// A pair's scale at the frame's resolution scale: tall images are drawn at half of it, never
// below 1. Worked out on the shared state's managers without a GPU.
TEST(PairTargets, TallFramebuffersHalveTheScaleDownToOne) {
    struct Case {
        const char *name;
        float scale;
        uint32_t viHeight;
        int32_t bottom;
        float expectedY;
    };
    const Case cases[] = {
        {"at 1.5 x the VI height", 2.0f, 240, 360, 1.0f},
        {"just below it", 2.0f, 240, 359, 2.0f},
        {"scale 3", 3.0f, 240, 400, 1.5f},
        {"scale 1 never halves", 1.0f, 240, 480, 1.0f},
        {"VI height 0 uses 360 lines", 4.0f, 0, 360, 2.0f},
        {"VI height 0, 359 lines", 4.0f, 0, 359, 4.0f},
        {"a VI of 480 lines", 2.0f, 480, 480, 2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tolvo::SharedRenderState shared;
        Tolvo::WorkloadQueue queue;
        queue.setup.sharedState = &shared;
        Tolvo::Workload &w = queue.workloads[0];
        w.displayRectangle = {320, c.viHeight};
        w.addFramebufferPair(ScreenA, 0, 2, 320, 0);
        w.currentPair().drawColorArea = Tolvo::FixedRect(0, 0, 320 * 4, c.bottom * 4);
        Tolvo::FrameParameters params;
        params.resolutionScale[0] = params.resolutionScale[1] = c.scale;
        params.downsampleMultiplier = 4;
        Tolvo::WorkloadFrame frame;
        frame.params = &params;
        Tolvo::PairTargets targets;
        ASSERT_TRUE(queue.resolvePairTargets(targets, frame, w, 0));
        EXPECT_FLOAT_EQ(targets.pairScale.y, c.expectedY);
        EXPECT_EQ(targets.scaledHeight, uint32_t(std::lround(float(c.bottom) * c.expectedY)));
        EXPECT_EQ(targets.downsampleMultiplier, c.expectedY < c.scale ? 2u : 4u);
        EXPECT_EQ(targets.colorTarget->resolutionScale.y, c.expectedY);
        // No depth image: no depth framebuffer or target.
        EXPECT_EQ(targets.depthFramebuffer, nullptr);
    }
}

TEST(PairTargets, EmptyRectangleOrWidthGivesNoTargets) {
    Tolvo::SharedRenderState shared;
    Tolvo::WorkloadQueue queue;
    queue.setup.sharedState = &shared;
    Tolvo::Workload &w = queue.workloads[0];
    // One pair drew nothing in colour, the other has an image of width 0.
    for (const auto &[address, width] : {std::pair{ScreenA, uint16_t(320)}, std::pair{ScreenB, uint16_t(0)}}) {
        w.addFramebufferPair(address, 0, 2, width, 0);
        w.currentPair().addProjection(0, 3);
        w.currentPair().addDrawCall(Tolvo::DrawCall());
    }
    ASSERT_EQ(w.framebufferPairCount, 2u);
    w.framebufferPairs[1].drawColorArea = Tolvo::FixedRect(0, 0, 64, 64);
    Tolvo::FrameParameters params;
    params.resolutionScale[0] = params.resolutionScale[1] = 2.0f;
    Tolvo::WorkloadFrame frame;
    frame.params = &params;
    Tolvo::PairTargets targets;
    EXPECT_FALSE(queue.resolvePairTargets(targets, frame, w, 0));
    EXPECT_FLOAT_EQ(targets.pairScale.x, 2.0f);
    EXPECT_FALSE(queue.resolvePairTargets(targets, frame, w, 1));
    EXPECT_EQ(shared.framebufferManager.find(ScreenA), nullptr);
    EXPECT_EQ(shared.framebufferManager.find(ScreenB), nullptr);
}

// A colour image that is also the depth image has only a depth framebuffer; a depth-testing
// pair keys its render framebuffer by both targets, and the frame target's index marks it.
TEST(PairTargets, KeysFollowTheImagesAndTheFrameTarget) {
    Tolvo::SharedRenderState shared;
    Tolvo::WorkloadQueue queue;
    queue.setup.sharedState = &shared;
    Tolvo::Workload &w = queue.workloads[0];
    const auto addPair = [&](uint32_t color, uint32_t depth) {
        w.addFramebufferPair(color, 0, 2, 320, depth);
        Tolvo::FramebufferPair &pair = w.currentPair();
        pair.addProjection(0, 3);
        pair.addDrawCall(Tolvo::DrawCall());
        pair.drawColorArea = Tolvo::FixedRect(0, 0, 1280, 960);
    };
    addPair(ScreenA, 0x200000);
    w.currentPair().depthRead = 1;
    addPair(0x200000, 0x200000);
    Tolvo::FrameParameters params;
    Tolvo::RenderTarget frameTarget(ScreenA, Tolvo::RenderTarget::Color, {.sampleCount = 1}, false);
    const Tolvo::RenderTargetKey key(ScreenA, 320, 2, Tolvo::RenderTarget::Color);
    shared.renderTargetManager.setOverride(key, &frameTarget);
    Tolvo::WorkloadFrame frame;
    frame.params = &params;
    frame.frameTarget = &frameTarget;
    frame.frameTargetIndex = 2;

    Tolvo::PairTargets targets;
    ASSERT_TRUE(queue.resolvePairTargets(targets, frame, w, 0));
    EXPECT_EQ(targets.colorTarget, &frameTarget);
    EXPECT_EQ(targets.framebufferKey.discriminator, 2u);
    EXPECT_EQ(targets.framebufferKey.depthKey.address, 0x200000u);
    EXPECT_EQ(targets.framebufferKey.depthKey.kind, uint32_t(Tolvo::RenderTarget::Depth));
    ASSERT_NE(targets.depthFramebuffer, nullptr);
    EXPECT_TRUE(targets.depthFramebuffer->usedAsDepth);

    ASSERT_TRUE(queue.resolvePairTargets(targets, frame, w, 1));
    EXPECT_EQ(targets.colorFramebuffer, nullptr);
    EXPECT_EQ(targets.colorTarget, nullptr);
    ASSERT_NE(targets.depthTarget, nullptr);
    EXPECT_EQ(targets.framebufferKey.colorKey.address, 0u);
    EXPECT_EQ(targets.framebufferKey.discriminator, 0u);
    shared.renderTargetManager.removeOverride(key);
}


const std::array<uint8_t, 4> Red = unpack5551(0xF801);
const std::array<uint8_t, 4> Green = unpack5551(0x07C1);
const std::array<uint8_t, 4> Blue = unpack5551(0x003F);
const std::array<uint8_t, 4> Grey = unpack5551(0x8421);

// A pair whose drawn rectangle is empty gets no target and no draws, but its framebuffer work
// runs: the tile copy it lists is made from what the pair before it drew.
TEST_F(FrameProcessingVulkan, EmptyRectanglePairStillRunsItsOperationsAndTileCopies) {
    start(1, 2, 0);
    fill(ScreenA, Width, 0xF801, 0, 0, Width, Height);
    fill(ScreenB, Width, 0x07C1, 0, 0, Width, 8);
    constexpr uint64_t TileCopyId = 7;
    handOver([&](Tolvo::Workload &w) {
        ASSERT_EQ(w.framebufferPairCount, 2u);
        Tolvo::FramebufferPair &second = w.framebufferPairs[1];
        second.drawColorArea.reset();
        Tolvo::TileCopyKey key;
        key.address = ScreenA;
        key.siz = 2;
        key.right = 32;
        key.bottom = 8;
        key.lineWidth = Width;
        second.startFbOperations.push_back(Tolvo::FramebufferManager::makeTileCopy(TileCopyId, key));
    });
    waitDone();
    EXPECT_TRUE(colorTarget(ScreenB)->isEmpty());
    const Tolvo::TileCopy *copy = shared.framebufferManager.findTileCopy(TileCopyId);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->texture, nullptr);
    // At the frame's scale of 2.
    EXPECT_EQ(copy->width, 64u);
    EXPECT_EQ(copy->height, 16u);
    const Image image{copy->textureWidth, copy->textureHeight,
                      readTexture(*copy->texture, copy->textureWidth, copy->textureHeight, ColorFormat)};
    EXPECT_TRUE(image.rgbNear(0, 0, Red));
    EXPECT_TRUE(image.rgbNear(63, 15, Red));
}

// A partial presentation draws only the pairs up to its last pair, and its last draw call
// leaves later pairs what is left of the budget, down to none.
TEST_F(FrameProcessingVulkan, PresentCutLimitsPairsAndDrawBudgets) {
    start(1, 1, 0);
    struct Case {
        const char *name;
        int32_t lastPair;
        int32_t lastDrawCall;
        // Per pair: 0 untouched, 1 its first fill only, 2 both fills.
        int drawn[4];
    };
    const Case cases[] = {
        {"pairs 0 to 2", 2, -1, {2, 2, 1, 0}},
        {"three draw calls", -1, 2, {2, 1, 0, 0}},
        {"one draw call within pair 0", 3, 0, {1, 0, 0, 0}},
        {"everything", -1, -1, {2, 2, 1, 1}},
    };
    const std::array<uint8_t, 4> first[4] = {Red, Green, Blue, Grey};
    const std::array<uint8_t, 4> second[4] = {Green, Blue, Grey, Red};
    const uint16_t packedFirst[4] = {0xF801, 0x07C1, 0x003F, 0x8421};
    const uint16_t packedSecond[4] = {0x07C1, 0x003F, 0x8421, 0xF801};
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        // Images not used by an earlier case: their targets start empty.
        uint32_t screens[4];
        for (uint32_t p = 0; p < 4; p++) screens[p] = 0x100000 + uint32_t(k) * 0x100000 + p * 0x28000;
        for (uint32_t p = 0; p < 4; p++) {
            fill(screens[p], Width, packedFirst[p], 0, 0, Width, 8);
            if (p < 2) fill(screens[p], Width, packedSecond[p], 0, 8, Width, 16);
        }
        handOver([&](Tolvo::Workload &w) {
            ASSERT_EQ(w.framebufferPairCount, 4u);
            ASSERT_EQ(w.framebufferPairs[0].drawCallCount, 2u);
            ASSERT_EQ(w.framebufferPairs[2].drawCallCount, 1u);
            w.presentCut.lastPairIndex = c.lastPair;
            w.presentCut.address = c.lastPair >= 0 ? screens[c.lastPair] : 0;
            w.presentCut.lastDrawCallIndex = c.lastDrawCall;
        });
        waitDone();
        for (uint32_t p = 0; p < 4; p++) {
            SCOPED_TRACE(p);
            Tolvo::RenderTarget *target = colorTarget(screens[p]);
            const bool processed = c.lastPair < 0 || int32_t(p) <= c.lastPair;
            ASSERT_EQ(!target->isEmpty(), processed);
            if (!processed) continue;
            const Image image = read(*target);
            EXPECT_EQ(image.rgbNear(4, 4, first[p]), c.drawn[p] >= 1);
            if (p < 2) {
                EXPECT_EQ(image.rgbNear(4, 12, second[p]), c.drawn[p] >= 2);
            }
        }
    }
}

TEST_F(FrameProcessingVulkan, PairsWithoutDepthShareOneDummyDepthTarget) {
    start(1, 2, 0);
    captureFrames();
    fill(ScreenB, Width, 0x07C1, 0, 0, Width, 8);
    fill(ScreenA, Width, 0xF801, 0, 0, Width, Height);
    shared.framebufferManager.get(ScreenA, 2, Width, Height).displayed = true;
    handOver();
    waitDone();
    ASSERT_NE(queue.dummyDepthTarget, nullptr);
    const Tolvo::RenderTarget *dummy = queue.dummyDepthTarget.get();
    EXPECT_GE(dummy->width, 640u);
    EXPECT_GE(dummy->height, 480u);
    EXPECT_TRUE(read(*colorTarget(ScreenB)).rgbNear(639, 15, Green));
    EXPECT_TRUE(read(*colorTarget(ScreenA)).rgbNear(639, 479, Red));
    // A second frame keeps the same dummy.
    fill(ScreenA, Width, 0x003F, 0, 0, Width, Height);
    handOver();
    waitDone();
    EXPECT_EQ(queue.dummyDepthTarget.get(), dummy);
    // Each frame carries its two timestamps and its GPU time.
    const std::vector<Captured> all = frames();
    ASSERT_EQ(all.size(), 2u);
    for (const Captured &c : all) {
        EXPECT_NE(c.timestamps[0], 0u);
        EXPECT_GE(c.timestamps[1], c.timestamps[0]);
        EXPECT_DOUBLE_EQ(c.gpuMs, double(c.timestamps[1] - c.timestamps[0]) / 1000000.0);
    }
}

class FrameTargetVulkan : public FrameProcessingVulkan, public testing::WithParamInterface<uint32_t> {};

// An interpolated frame shows the displayed image from a frame target: drawn there through the
// override without multisampling, resolved into it from the multisampled own target otherwise.
TEST_P(FrameTargetVulkan, DisplayedPairReachesTheFrameTarget) {
    const uint32_t samples = GetParam();
    start(samples, 1, 60);
    captureFrames();
    shared.framebufferManager.get(ScreenA, 2, Width, Height).displayed = true;
    for (uint16_t color : {uint16_t(0xF801), uint16_t(0x07C1)}) {
        fill(ScreenA, Width, color, 0, 0, Width, Height);
        handOver();
        waitDone();
    }
    const std::vector<Captured> all = frames();
    ASSERT_EQ(all.size(), 6u);
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(i);
        const Captured &c = all[i];
        EXPECT_EQ(c.ownSamples, samples);
        const uint32_t frameInWorkload = uint32_t(i % 3);
        if (samples < 2) {
            EXPECT_EQ(c.frameTargetIndex, frameInWorkload == 0 ? 0u : frameInWorkload);
        } else {
            EXPECT_NE(c.frameTargetIndex, 0u);
        }
        ASSERT_EQ(c.shown.width, Width);
        ASSERT_FALSE(c.shown.bytes.empty());
        EXPECT_TRUE(c.shown.rgbNear(5, 5, i < 3 ? Red : Green));
        EXPECT_TRUE(c.shown.rgbNear(Width - 1, Height - 1, i < 3 ? Red : Green));
    }
    // The override is gone after each frame.
    EXPECT_EQ(colorTarget(ScreenA)->multisampling.sampleCount, samples);
}

INSTANTIATE_TEST_SUITE_P(Samples, FrameTargetVulkan, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<uint32_t> &info) { return "x" + std::to_string(info.param); });


// Three cartridge frames at 20 Hz shown at 60 Hz and scale 3: the model moves one step a game
// frame. The first move shows at once; the frames between the second and the third game frame
// show it 1/3, 2/3 and all of the way, within a pixel.
TEST_F(FrameProcessingVulkan, CartridgeFramesAreInterpolatedBetweenGameFrames) {
    namespace layout = test_cartridge::layout;
    constexpr uint32_t Scale = 3;
    start(1, Scale, 60);
    captureFrames();
    const std::vector<uint8_t> rom = test_cartridge::rom_bytes();
    vesk::copy_to_guest(guest.rdram, layout::entry_address, rom.data() + 0x1000, rom.size() - 0x1000);
    test_cartridge::register_graphics_microcode(guest.rdram);
    interpreter.loadUCodeGBI(layout::gfx_ucode_text_address, layout::gfx_ucode_data_address, true);
    shared.framebufferManager.get(layout::gfx_color_image, 2, Width, Height).displayed = true;
    const uint32_t list = layout::gfx_display_list_address;
    for (int32_t frame = 1; frame <= 3; frame++) {
        guest.writeHalf(layout::gfx_model_x_address, uint16_t(layout::gfx_model_x_base + layout::gfx_model_x_step * frame));
        state.setExtendedFramerate(20);
        {
            std::lock_guard processing(queue.processingMutex);
            interpreter.processDisplayLists(list, reinterpret_cast<Tolvo::GBICommand *>(guest.rdram + list));
        }
        published++;
        waitDone();
    }
    const std::vector<Captured> all = frames();
    ASSERT_EQ(all.size(), 9u);
    // The right edge of the fan in the middle row: the last column not of the fill colour.
    const std::array<uint8_t, 4> fillColor = unpack5551(layout::gfx_fill_color);
    const auto rightEdge = [&](const Image &image) {
        const uint32_t y = 120 * Scale;
        for (uint32_t x = image.width; x-- > 0;) {
            if (!image.rgbNear(x, y, fillColor)) return float(x + 1);
        }
        return 0.0f;
    };
    float edges[9];
    for (size_t i = 0; i < all.size(); i++) {
        ASSERT_EQ(all[i].shown.width, Width * Scale) << i;
        edges[i] = rightEdge(all[i].shown);
        ASSERT_GT(edges[i], 0.0f) << i;
        EXPECT_FLOAT_EQ(all[i].weight, float(i % 3 + 1) / 3.0f) << i;
    }
    // One step of 2 model units 200 ahead: 2 * cot(30 degrees) * 3/4 / 200 * 160 pixels a scale unit.
    const float step = 2.0f * 1.7320508f * 0.75f / 200.0f * 160.0f * float(Scale);
    const float moved = edges[8] - edges[5];
    EXPECT_NEAR(moved, step, 1.0f);
    EXPECT_NEAR(edges[5] - edges[2], step, 1.0f);
    // The first move is not blended: every frame of the second game frame is at its end.
    EXPECT_NEAR(edges[3], edges[5], 1.0f);
    EXPECT_NEAR(edges[6] - edges[5], moved / 3.0f, 1.0f);
    EXPECT_NEAR(edges[7] - edges[5], moved * 2.0f / 3.0f, 1.0f);
}

} // namespace

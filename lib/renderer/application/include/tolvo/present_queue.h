#pragma once

// Screen updates on their way from the graphics thread to the "Tolvo Present" thread, in the
// shared slot ring of four present slots. The producer prepares the slot at the write cursor (its
// RAM uploads under ramUploadMutex) and publishes it with advanceWrite. The thread picks the
// image the VI shows, draws it into the swap chain with the UI on top, paces the presents to the
// output rate and reports the id of each update shown (or skipped) in presentedId.

#include "tolvo/framebuffer_manager.h"
#include "tolvo/inspector.h"
#include "tolvo/framebuffer_storage.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/slot_ring.h"
#include "tolvo/steady_clock.h"
#include "tolvo/video_interface.h"
#include "tolvo/vi_renderer.h"

#include "drenn/drenn.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Tolvo {

class ApplicationWindow;
class WorkloadQueue;
struct RenderWorker;
struct ShaderLibrary;
struct SharedRenderState;

struct PresentSlot {
    VI vi;
    // The shown framebuffer's bytes from RDRAM, console byte order.
    std::vector<uint8_t> ramImage;
    // CPU writes to apply to render targets before presenting.
    std::vector<FramebufferOperation> ramUploads;
    // The framebuffer the debugger chose to view.
    uint32_t presentEarlyAddress = 0;
    bool hasPresentEarlyAddress = false;
    // Rewritten in place for a repeated present.
    bool rePresent = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    uint64_t waitWorkloadId = 0;
    // Steady-clock time of the hand-over, while timing is on.
    int64_t publishTime = 0;
};

// The display's grid of output frames: each present aims at the grid point one period after the
// previous one. A present that missed its point goes out at once and counts for the latest point
// passed, so that its lateness does not carry over to the presents after it.
struct PresentGrid {
    // The grid point of the last present or dropped frame; 0 while there is no grid.
    int64_t point = 0;

    // The point a frame ready at now is shown for.
    int64_t next(int64_t now, int64_t period) const {
        if (point == 0 || period <= 0) {
            return now;
        }
        const int64_t due = point + period;
        return now <= due ? due : point + (now - point) / period * period;
    }
    // A frame ready more than half a period after its point would show nearer the next one.
    bool missed(int64_t now, int64_t period) const { return point != 0 && now > point + period + period / 2; }
};

class PresentQueue : public SlotRing {
public:
    struct Setup {
        ApplicationWindow *window = nullptr;
        drenn::RenderDevice *device = nullptr;
        drenn::RenderSwapChain *swapChain = nullptr;
        // "Present Graphics": its queue owns the swap chain.
        RenderWorker *worker = nullptr;
        WorkloadQueue *workloadQueue = nullptr;
        SharedRenderState *sharedState = nullptr;
        const ShaderLibrary *shaderLibrary = nullptr;
        uint32_t graphicsAPI = 0;
    };

    // The clock stamps hand-overs and paces presents; sleepUntil waits to a time of that clock.
    explicit PresentQueue(SteadyClock clock = steadyClockNs, std::function<void(int64_t)> sleepUntil = {});
    // Stops and joins the thread, then destroys the inspector.
    ~PresentQueue();
    PresentQueue(const PresentQueue &) = delete;
    PresentQueue &operator=(const PresentQueue &) = delete;

    // Starts the thread (after stopping a previous one).
    void start(const Setup &setup);
    // Clears running, wakes every waiter and joins the thread; the queue stays usable to read.
    // A thread waiting for a workload returns only once the workload queue stops: stop that first.
    void stop();

    PresentSlot &writeSlot() { return slots[writeCursor]; }
    // Stamps the slot's hand-over time while timing is on, then publishes it.
    void advanceWrite();
    // Returns once the update of this id was shown (or skipped), or the thread stopped.
    void waitForPresentId(uint64_t id);

    std::array<PresentSlot, SlotCount> slots;
    uint64_t presentedId = 0;
    std::mutex presentedMutex;
    std::condition_variable presentedCondition;
    // Guards the slots' ramUploads and uploadPool.
    std::mutex ramUploadMutex;
    FramebufferStoragePool uploadPool;
    // Debug toggle shared with the frame state's screen update: the present shows framebuffers
    // from their RDRAM bytes, and the full sync does not present early.
    std::atomic<bool> presentFromRdram{false};
    // Stamps each published slot with the time of its hand-over.
    bool timingEnabled = false;
    // Interval between presents.
    ProfilingTimer presentTimer{120};
    // Per output frame shown, how long after its due time its present was issued: its grid point
    // when presents are paced, else the hand-over of its update while timing is on.
    ProfilingTimer presentLateness{120};
    // Steady-clock time the first present of a picture the game drew was issued; 0 before.
    std::atomic<int64_t> firstGamePictureTime{0};
    // In-between frames left out because they were ready too late for their grid point.
    std::atomic<uint64_t> droppedFrames{0};
    // The developer overlay while it is switched on, and the lock of everything that reaches it:
    // its creation and destruction, event hand-overs, inspector frames and the present thread's
    // recording of it (held until that recording has run on the GPU).
    std::unique_ptr<Inspector> inspector;
    std::mutex inspectorMutex;

private:
    // The settings an update is shown with.
    struct UpdateSettings;
    // The image an update shows, and how many output frames it has.
    struct ChosenImage;

    void threadLoop();
    // Shows one update: its settings, the CPU's writes, the image, then each of its frames.
    void presentFrame(PresentSlot &slot, bool &swapChainValid);
    UpdateSettings readUpdateSettings() const;
    // The CPU's writes into framebuffers, applied to their render targets.
    void applyRAMUploads(PresentSlot &slot, const ResolutionScale &resolutionScale);
    // Locks presentTargetLock when the VI shows an image; a drawn image whose frames are handed
    // over through the pacing counters releases it again, any other keeps it to its first frame.
    ChosenImage chooseImage(PresentSlot &slot, const UpdateSettings &settings, std::unique_lock<std::mutex> &presentTargetLock);
    // The VI shows a framebuffer the renderer drew: its target, marked displayed.
    ChosenImage chooseDrawnImage(const PresentSlot &slot, const UpdateSettings &settings, const Framebuffer &viFramebuffer,
                                 Framebuffer &chosen, std::unique_lock<std::mutex> &presentTargetLock);
    // The VI shows an image the renderer never drew: the slot's RDRAM bytes, in a target.
    RenderTarget *drawRAMImage(const PresentSlot &slot);
    void createSwapChainFramebuffers();
    // Frame f's target (a frame target for an in-between frame) and the presented count it
    // reports; a workload that stopped early ends the frames here.
    std::optional<uint32_t> takeFrame(uint32_t f, const UpdateSettings &settings, ChosenImage &image, bool &inBetween);
    // Leaves out an in-between frame ready too late for its grid point.
    bool dropLateFrame(int64_t period);
    // Draws the image, the UI and the inspector into swap-chain texture index and waits for it;
    // true when it showed a picture the game drew.
    bool recordFrame(const PresentSlot &slot, const UpdateSettings &settings, const ChosenImage &image, uint32_t index);
    // Hands the frame's presented count to the workload thread, and after the first frame the
    // update's id to the producer.
    void reportFrameShown(const PresentSlot &slot, const UpdateSettings &settings, uint32_t f, std::optional<uint32_t> newPresented);
    // Waits for the frame's point on the grid when paced, then presents texture index.
    void pacePresent(const PresentSlot &slot, bool paced, int64_t period, uint32_t index, bool gamePicture, bool &swapChainValid);
    // The update could not be shown: its frames count as presented.
    void reportSkipped(const PresentSlot &slot);

    Setup setupRecord;
    SteadyClock clock;
    std::function<void(int64_t)> sleepUntil;
    std::thread thread;
    // Stands for a VI image the renderer never drew.
    Framebuffer ramFramebuffer;
    FramebufferStoragePool ramImagePool;
    std::vector<std::unique_ptr<drenn::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<drenn::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<drenn::RenderCommandSemaphore>> renderSemaphores;
    std::unique_ptr<VIRenderer> viRenderer;
    PresentGrid grid;
    VIHistory viHistory;
    bool presentWaitSupported = false;
};

} // namespace Tolvo

#pragma once

// The renderer's per-frame state: owns the RSP and RDP state machines the display-list
// interpreter drives, forms draw calls from them and groups them into the current workload.
// Runs on the graphics thread only and takes no locks.

#include "tolvo/draw_attribute.h"
#include "tolvo/draw_call.h"
#include "tolvo/framebuffer_manager.h"
#include "tolvo/profiling_timer.h"
#include "tolvo/workload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Tolvo {

class Interpreter;
class RDP;
class RSP;
class TextureCache;
struct EmulatorConfiguration;
struct EnhancementConfiguration;
struct GBICommand;
struct UserConfiguration;

class State {
public:
    // Links handed over by the renderer application once its objects exist.
    struct Setup {
        Interpreter *interpreter = nullptr;
        TextureCache *textureCache = nullptr;
        const EmulatorConfiguration *emulatorConfig = nullptr;
        const EnhancementConfiguration *enhancementConfig = nullptr;
        const UserConfiguration *userConfig = nullptr;
        // The application asks that a full sync right before the end of the outermost list ends it.
        bool lastSyncEndsList = false;
    };

    // rdramSize is the committed guest memory behind rdram; nothing outside it is read or written.
    State(uint8_t *rdram, uint32_t rdramSize, uint32_t *miInterrupt, std::function<void()> checkInterrupts);
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    void setup(const Setup &setupRecord);
    void reset();

    // Guest memory. rdramPointer does no check; callers pass addresses they bounded.
    uint8_t *rdramPointer(uint32_t address) const { return rdram + address; }
    // Null unless [address, address + size) lies inside committed guest memory.
    uint8_t *checkedRdramPointer(uint64_t address, uint64_t size) const;
    // The command under the pointer lies inside committed guest memory and is word aligned.
    bool isCommandInRdram(const GBICommand *command) const;

    void pushReturnAddress(GBICommand *command) { displayListReturnStack.push_back(command); }
    GBICommand *popReturnAddress();

    void triggerDPInterrupt();
    void enableExtendedGBI(uint8_t opcode);
    void disableExtendedGBI();
    void setExtendedAddressing(uint8_t enabled) { extendedAddressing = enabled; }
    // 0xFFFF: estimate the frame rate from the video-interface history.
    void setExtendedFramerate(uint16_t framerate) { extendedFramerate = framerate; }
    // Render-to-RAM override of this frame; 0xFF leaves the configuration's choice.
    void setExtendedByteSetting(uint8_t value) { extendedRenderToRAM = value; }
    void setExtendedScale(float scale) { extendedScale = scale; }
    void setExtendedPoint(int16_t x, int16_t y);

    // Draw calls between the two form one group when they share a non-zero key.
    void beginDrawCallGroup(uint64_t key);
    void endDrawCallGroup();

    void updateDrawStatusAttribute(DrawAttribute attribute) { drawStatus.mask |= 1u << (uint32_t(attribute) & 31); }
    bool flushIfChanged();
    void flush();
    void updateDrawCall();
    void submitFramebufferPair(uint32_t reason);
    void fullSync();
    void checkFramebufferChanges();

    Workload &currentWorkload() { return workload; }
    const EmulatorConfiguration &emulatorConfig() const { return *setupRecord.emulatorConfig; }
    const EnhancementConfiguration &enhancementConfig() const { return *setupRecord.enhancementConfig; }
    const UserConfiguration &userConfig() const { return *setupRecord.userConfig; }
    Interpreter *interpreter() const { return setupRecord.interpreter; }
    TextureCache *textureCache() const { return setupRecord.textureCache; }
    bool lastSyncEndsList() const { return setupRecord.lastSyncEndsList; }

    uint8_t *const rdram;
    const uint32_t rdramSize;
    // Null, or counters: element 0 the generation, element 1 + n the n-th 256-byte block of the
    // first 8 MiB of RDRAM that held executed display-list commands.
    uint32_t *displayListCoverage = nullptr;
    uint32_t *const miInterrupt;
    const std::function<void()> checkInterrupts;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    FramebufferManager framebufferManager;
    uint64_t frameCounter = 0;
    DrawCall drawCall;
    DrawStatus drawStatus;
    std::vector<GBICommand *> displayListReturnStack;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    // Set by the full-sync handler while fullSync runs when the list ends right after it.
    uint8_t lastSync = 0;
    ProfilingTimer displayListTimer{120};
    // Extended settings, back at these defaults after every full sync.
    uint8_t extendedAddressing = 0;
    uint16_t extendedFramerate = 0xFFFF;
    uint8_t extendedRenderToRAM = 0xFF;
    float extendedScale = 1.0f;
    float extendedPoint[2] = {8092.0f, 8092.0f};
    DrawCallGroup drawCallGroup;

private:
    void replayTMEMLoads();
    void resetExtendedSettings();

    Setup setupRecord;
    // The workload being filled; the renderer application's workload queue provides it later.
    Workload workload;
};

} // namespace Tolvo

#pragma once

// Turns one graphics task into calls on the RSP and RDP state machines: binds the microcode to
// a handler table and walks display lists and raw RDP command streams through it.
// Graphics thread only; no locks.

#include "tolvo/gbi.h"
#include "tolvo/gbi_manager.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Tolvo {

class State;
struct Workload;

// One bound on what a workload may collect, far above any real frame: a display list that
// reaches it ends, as at the command budget, and the frame so far is kept.
enum class WorkloadList : uint8_t {
    Vertices,
    Triangles,
    VertexModifications,
    WorldTransforms,
    Projections,
    TransformGroups,
    Lights,
    Fogs,
    LookAts,
    TextureLoads,
    RectangleVertices,
    DrawCalls,
    DrawCallTiles,
    DrawCallGroups,
    FramebufferPairs,
    Messages,
};
struct WorkloadLimit {
    const char *name;
    WorkloadList list;
    size_t limit;

    size_t size(const Workload &workload) const;
};
std::span<const WorkloadLimit> workloadLimits();
// The first limit the workload has reached, or null.
const WorkloadLimit *reachedWorkloadLimit(const Workload &workload);

class Interpreter {
public:
    // A display list that has dispatched this many commands without ending is stopped.
    static constexpr uint32_t CommandBudget = 1u << 22;

    Interpreter();

    void setState(State *newState) { state = newState; }
    // Binds the microcode named by its text and data addresses; identifies it only when the
    // addresses change. reset is true at the start of a task, false inside a list.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool reset);
    // Both walks close a workload an earlier list left at a limit with a full sync first, and
    // stop where the workload reaches one.
    // Walks one task's display list; returns the display-list timer's total in milliseconds.
    double processDisplayLists(uint32_t startAddress, GBICommand *firstCommand);
    // Processes the raw RDP commands in [begin, end); a command split across the end waits in
    // the RDP for the next call. A null end processes nothing.
    double processRDPLists(uint32_t startAddress, GBICommand *begin, GBICommand *end);

    State *state = nullptr;
    GBIManager gbiManager;
    GBI *currentGBI = nullptr;
    // Opcode routed to extendedCallback; 0 when the extended command set is off.
    uint8_t extendedOpcode = 0;
    GBIHandler extendedCallback = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;

private:
    void beginList(uint32_t startAddress);
    // True, with a message, when the workload has reached a limit.
    bool workloadFull(uint32_t startAddress);
    void dispatchRDPCommand(GBICommand *command);
};

} // namespace Tolvo

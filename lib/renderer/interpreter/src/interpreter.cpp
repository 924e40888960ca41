/*
 * Walks display lists and raw RDP streams in guest memory and hands each command to a handler from
 * the current microcode's table or the RDP table. loadUCodeGBI has to select a table before a
 * display list can be walked. Handlers receive the address of the display-list cursor, so they can
 * skip, jump, or end the list by setting it to null. The walking loops compare the frame's
 * workload with fixed limits, and a frame that reached one is sent out when the next list begins.
 * A raw command cut off by the end of its stream waits in the RDP's carry buffer for the next
 * call.
 */
#include "tolvo/interpreter.h"

#include "tolvo/gbi_extended.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tolvo {

// Index lists of the vertices are 16 bits wide, so the records they point at stay below 65536
// (the look-at index keeps two mode bits beside the record).
static constexpr WorkloadLimit Limits[] = {
    {"vertices", WorkloadList::Vertices, 1u << 20},
    {"triangles", WorkloadList::Triangles, 1u << 21},
    {"vertex modifications", WorkloadList::VertexModifications, 1u << 20},
    {"world transforms", WorkloadList::WorldTransforms, 0xFFFF},
    {"projections", WorkloadList::Projections, 0xFFFF},
    {"transform groups", WorkloadList::TransformGroups, 1u << 16},
    {"light records", WorkloadList::Lights, 0xFFFF - RSP::LightSlots},
    {"fog records", WorkloadList::Fogs, 0xFFFE},
    {"look-at records", WorkloadList::LookAts, 0x3FFF},
    {"texture loads", WorkloadList::TextureLoads, 1u << 18},
    {"rectangle vertices", WorkloadList::RectangleVertices, 1u << 20},
    {"draw calls", WorkloadList::DrawCalls, 1u << 18},
    {"draw call tiles", WorkloadList::DrawCallTiles, 1u << 20},
    {"draw call groups", WorkloadList::DrawCallGroups, 1u << 18},
    {"framebuffer pairs", WorkloadList::FramebufferPairs, 1u << 14},
    {"messages", WorkloadList::Messages, 1u << 16},
};

// Counts records rather than array elements, so that sizes compare directly with the limits: three
// indices make one triangle and four floats one rectangle vertex. A list without a case would
// count as 0 and never reach its limit.
static inline size_t workloadSize(const Workload &w, WorkloadList list) {
    switch (list) {
    case WorkloadList::Vertices: return w.vertexCount();
    case WorkloadList::Triangles: return w.srcFaceIndices.size() / 3;
    case WorkloadList::VertexModifications: return w.srcModifyPos.size();
    case WorkloadList::WorldTransforms: return w.worldTransforms.size();
    case WorkloadList::Projections: return w.viewProjTransforms.size();
    case WorkloadList::TransformGroups: return w.transformGroups.size();
    case WorkloadList::Lights: return w.rspLights.size();
    case WorkloadList::Fogs: return w.rspFogs.size();
    case WorkloadList::LookAts: return w.rspLookAts.size();
    case WorkloadList::TextureLoads: return w.loadOperations.size();
    case WorkloadList::RectangleVertices: return w.rectPositions.size() / 4;
    case WorkloadList::DrawCalls: return w.drawCallCount;
    case WorkloadList::DrawCallTiles: return w.drawCallTiles.size();
    case WorkloadList::DrawCallGroups: return w.drawCallGroups.size();
    case WorkloadList::FramebufferPairs: return w.framebufferPairCount;
    case WorkloadList::Messages: return w.messages.size();
    }
    return 0;
}

size_t WorkloadLimit::size(const Workload &workload) const {
    return workloadSize(workload, list);
}

std::span<const WorkloadLimit> workloadLimits() {
    return Limits;
}

const WorkloadLimit *reachedWorkloadLimit(const Workload &workload) {
    // Run after every command: unrolled, each entry is one inline size and compare.
#pragma GCC unroll 16
    for (const WorkloadLimit &limit : Limits) {
        // Reaching the limit is enough. With 0xFFFF world transforms the last one has index 65534,
        // and no further command is decoded in the walking loops. If several lists are full, the
        // first in the table is reported.
        if (workloadSize(workload, limit.list) >= limit.limit) {
            return &limit;
        }
    }
    return nullptr;
}

Interpreter::Interpreter() : extendedCallback(dispatchExtendedGBI) {}

// Selects the command table for a microcode and runs its initialiser. With reset set, resetInit is
// used and pending draws are not flushed; without it, loadInit is used after a flush.
void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool reset) {
    // Draws already decoded keep the old microcode's state.
    if (!reset) {
        state->flush();
    }
    // Both addresses are reduced to 24 bits and 8-byte alignment before they are compared, so
    // 0x80123454 and 0x00123450 name the same microcode and cause no second lookup.
    textAddress &= 0xFFFFF8;
    dataAddress &= 0xFFFFF8;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        // A failed lookup leaves the table null, which canWalk treats as a reason to dispatch
        // nothing.
        currentGBI = gbiManager.getGBIForUcode(state->rdram, state->rdramSize, textAddress, dataAddress);
        if (currentGBI != nullptr) {
            state->rsp->setGBI(currentGBI);
            if (currentGBI->family == uint32_t(GBIFamily::Unsupported)) {
                std::fprintf(stderr, "The microcode is recognised but not supported; its display lists are skipped.\n");
            }
        }
        // A failed pair is not looked up again until the addresses change.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        // This runs even when the addresses did not change, since loading the same microcode again
        // must still initialise its state.
        const GBIInit init = reset ? currentGBI->resetInit : currentGBI->loadInit;
        if (init != nullptr) {
            init(state);
        }
    }
}

// Reports as well as tests. The callers stop at the first true result, so the message appears once
// per stopped list.
bool Interpreter::workloadFull(uint32_t startAddress) {
    const WorkloadLimit *limit = reachedWorkloadLimit(state->currentWorkload());
    if (limit != nullptr) {
        std::fprintf(stderr, "Display list at 0x%08X reached the frame's limit of %zu %s; it is stopped.\n", startAddress, limit->limit,
                     limit->name);
    }
    return limit != nullptr;
}

// Common start of both kinds of list. The full sync comes before the address and counter change,
// so a stopped frame goes out under the values of its own list. The timer started here is ended by
// the caller on each of its return paths.
void Interpreter::beginList(uint32_t startAddress) {
    // The frame a limit stopped goes out as it is, and this list starts the next one.
    if (reachedWorkloadLimit(state->currentWorkload()) != nullptr) {
        state->fullSync();
    }
    state->displayListTimer.start();
    state->displayListAddress = startAddress;
    state->displayListCounter++;
    state->checkFramebufferChanges();
}

// A table without display-list control (an unidentified or unsupported microcode) cannot end
// its lists, so none of its commands are dispatched.
static bool canWalk(const GBI *gbi) {
    return gbi != nullptr && gbi->family != uint32_t(GBIFamily::Unsupported);
}

// Runs one display list from firstCommand and returns the time measured for it. Nested lists use
// the same loop: handlers only move the cursor, so the budget and the limits cover the whole tree
// of calls.
double Interpreter::processDisplayLists(uint32_t startAddress, GBICommand *firstCommand) {
    beginList(startAddress);
    // Pointers left by a malformed earlier task must not be followed.
    state->displayListReturnStack.clear();
    GBICommand *cursor = firstCommand;
    uint32_t budget = CommandBudget;
    while (cursor != nullptr && canWalk(currentGBI)) {
        // This has to come before the opcode is read, because a handler may have moved the cursor
        // to an arbitrary guest address.
        if (!state->isCommandInRdram(cursor)) {
            std::fprintf(stderr, "Display list command at 0x%llX lies outside guest memory or is not word aligned; the list ends here.\n",
                         (unsigned long long)(reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(state->rdram)));
            break;
        }
        // Stops a list that jumps back to itself. The test uses the value before the decrement, so
        // exactly CommandBudget commands can run: a budget of 2 admits two and stops at the third.
        if (budget-- == 0) {
            std::fprintf(stderr, "Display list at 0x%08X ran %u commands without an end; it is stopped.\n", startAddress, CommandBudget);
            break;
        }
        if (workloadFull(startAddress)) {
            break;
        }
        const uint8_t opcode = cursor->opcode();
        // Zero means that no extended opcode is enabled. Once one is, it hides the table entry
        // with the same number, and without a callback the command is skipped.
        if (extendedOpcode != 0 && extendedOpcode == opcode) {
            if (extendedCallback != nullptr) {
                extendedCallback(state, &cursor);
            }
        }
        else {
            const GBIHandler handler = currentGBI->handlers[opcode];
            if (state->displayListCoverage != nullptr) {
                const uintptr_t offset = reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(state->rdram);
                // Marks coverage in blocks of 256 bytes over the first 8 MB. Element 0 holds the
                // base value and the blocks start at element 1, so offset 0x1234 marks element 19.
                // The array needs 32769 elements.
                if (offset <= 0x7FFFFF) {
                    state->displayListCoverage[1 + (offset >> 8)] = state->displayListCoverage[0] + 1;
                }
            }
            if (handler != nullptr) {
                handler(state, &cursor);
            }
        }
        // The null must be caught before the increment, which would turn it into a pointer that
        // looks usable.
        if (cursor == nullptr) {
            break;
        }
        // The increment also follows a handler that moved the cursor, so such a handler leaves it
        // on the command before the next one to run, as textureRectangle does with its last word.
        cursor++;
    }
    return state->displayListTimer.end();
}

void Interpreter::dispatchRDPCommand(GBICommand *command) {
    // Only six bits select a raw command, so 0xE4 and 0x24 reach the same handler.
    const GBIHandler handler = gbiManager.getGBIForRDP()->handlers[command->opcode() & 0x3F];
    if (handler != nullptr) {
        // The handler gets a copy: it cannot move the loop.
        GBICommand *copy = command;
        handler(state, &copy);
    }
}

// Runs the commands between begin and end, after completing one that an earlier stream left
// unfinished. Returns the measured time, also when nothing is processed.
double Interpreter::processRDPLists(uint32_t startAddress, GBICommand *begin, GBICommand *end) {
    beginList(startAddress);
    RDP &rdp = *state->rdp;
    // The stream must lie inside committed guest memory; its end is clamped to it.
    const uintptr_t base = reinterpret_cast<uintptr_t>(state->rdram);
    const uintptr_t limit = base + state->rdramSize;
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    uintptr_t to = reinterpret_cast<uintptr_t>(end);
    if (end != nullptr && (from < base || from >= limit || (from & 7) != 0)) {
        std::fprintf(stderr, "RDP command list at 0x%llX lies outside guest memory; nothing is processed.\n",
                     (unsigned long long)(from - base));
        return state->displayListTimer.end();
    }
    to = std::min(to, limit);
    if (end == nullptr || from >= to) {
        return state->displayListTimer.end();
    }
    // Bytes at the tail that do not fill a whole command are cut off, so pointer comparisons with
    // end stay on command boundaries.
    end = reinterpret_cast<GBICommand *>(to - (to - from) % sizeof(GBICommand));

    // The start of this stream belongs to the command left in the carry buffer. A triangle of 176
    // bytes with 40 already carried takes the next 136 from here, and normal decoding begins after
    // them.
    if (rdp.missingBytes > 0) {
        const uint32_t available = uint32_t(std::min<uintptr_t>(to - from, rdp.missingBytes));
        std::memcpy(reinterpret_cast<uint8_t *>(rdp.carryBuffer) + rdp.carriedBytes, begin, available);
        begin = reinterpret_cast<GBICommand *>(from + available);
        // The stream was too short to complete the command. The counters move on, and the command
        // keeps waiting for a later call.
        if (available < rdp.missingBytes) {
            rdp.carriedBytes += available;
            rdp.missingBytes -= available;
            return state->displayListTimer.end();
        }
        rdp.carriedBytes = 0;
        rdp.missingBytes = 0;
        dispatchRDPCommand(rdp.carryBuffer);
    }

    GBICommand *cursor = begin;
    while (cursor != nullptr && cursor < end && !workloadFull(startAddress)) {
        const uint8_t opcode = cursor->opcode() & 0x3F;
        // An extended command counts as one; if it is longer, its callback moves the cursor over
        // the rest itself.
        uint32_t length = 1;
        if (extendedOpcode != 0 && extendedOpcode == opcode) {
            if (extendedCallback != nullptr) {
                extendedCallback(state, &cursor);
            }
        }
        else {
            length = rdp.commandLengths[opcode];
            // The command runs past the end, so its handler would read words that have not
            // arrived. What is present is saved, and the counters tell the next call how much to
            // append.
            if (cursor + length > end) {
                const uint32_t present = uint32_t(end - cursor) * sizeof(GBICommand);
                std::memcpy(rdp.carryBuffer, cursor, present);
                rdp.carriedBytes = present;
                rdp.missingBytes = length * sizeof(GBICommand) - present;
                break;
            }
            dispatchRDPCommand(cursor);
        }
        // Only the extended callback can end the stream this way, since dispatchRDPCommand works
        // on its own copy of the cursor.
        if (cursor == nullptr) {
            break;
        }
        cursor += length;
    }
    return state->displayListTimer.end();
}

} // namespace Tolvo

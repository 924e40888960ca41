/*
 * Drives the interpreter over short command lists written into guest memory and checks which
 * commands ran, in what order, and where the walk stopped. Tests patch small handlers into the
 * bound command table; those handlers append to one shared vector, which is then compared with the
 * expected sequence. Values of 0xBAD mark commands that must not run. The first part covers
 * display lists: calls, branches, limits, refused addresses and microcode loading. The last part
 * feeds raw RDP streams, which use a table of their own and may split a command across calls.
 */
#include "interpreter_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvo_test;

namespace {

constexpr uint32_t Record = 0x01;     // an F3DEX2 slot this build leaves empty; tests fill it
constexpr uint32_t DL = 0xDE000000;   // G_DL call
// Same opcode as the call, with bit 16 set: the walk jumps without pushing a return address.
constexpr uint32_t Branch = 0xDE010000;
constexpr uint32_t EndDL = 0xDF000000;

// Global because the table holds plain function pointers, which cannot carry a fixture. SetUp
// clears it, and tests that run several lists clear it between them as needed.
std::vector<uint32_t> recorded;

// Leaves the cursor alone, so the interpreter itself steps to the next command.
void record(Tolvo::State *, Tolvo::GBICommand **cursor) {
    recorded.push_back((*cursor)->w1);
}

// Tags the value so that a command routed to the extended callback differs from one handled by the
// table: 3 is recorded as 0xE0000003.
void recordExtended(Tolvo::State *, Tolvo::GBICommand **cursor) {
    recorded.push_back(0xE0000000u | (*cursor)->w1);
}

int initRuns = 0;
void countInit(Tolvo::State *) {
    initRuns++;
}

Tolvo::GBICommand rec(uint32_t value) {
    return command(Record << 24, value);
}

class InterpreterTest : public ::testing::Test {
protected:
    // The microcode must be bound first, since the handler is patched into the table that binding
    // selects. The assertion leaves SetUp before a null table could be dereferenced.
    void SetUp() override {
        recorded.clear();
        initRuns = 0;
        ASSERT_NE(bindTestMicrocode(guest, renderer), nullptr);
        renderer.interpreter.currentGBI->handlers[Record] = record;
    }

    void run(uint32_t address) { renderer.interpreter.processDisplayLists(address, guest.at(address)); }

    // Must be declared before the renderer, whose constructor takes the guest's memory pointer and
    // size.
    Guest guest;
    Renderer renderer{guest};
};

TEST_F(InterpreterTest, CallsBranchesAndReturnsWalkNestedListsInOrder) {
    // main: a, call A, e, end.  A: b, call B, d, end.  B: c, branch C.  C: x, end (returns to A).
    guest.write(0x1000, {rec(0xA), command(DL, 0x2000), rec(0xE), command(EndDL, 0)});
    guest.write(0x2000, {rec(0xB), command(DL, 0x3000), rec(0xD), command(EndDL, 0)});
    // The branch pushes nothing, so the end in C pops the address that A's call to B pushed, and
    // the walk resumes at 0xD.
    guest.write(0x3000, {rec(0xC), command(Branch, 0x4000), rec(0xBAD)});
    guest.write(0x4000, {rec(0x10), command(EndDL, 0), rec(0xBAD)});
    run(0x1000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{0xA, 0xB, 0xC, 0x10, 0xD, 0xE}));
    EXPECT_TRUE(renderer.state.displayListReturnStack.empty());
}

// Each list is four commands, 0x20 bytes, so the lists lie back to back and each calls the next.
// The last call reaches a lone end command.
TEST_F(InterpreterTest, DeeplyNestedCallsReturnThroughAGrowingStack) {
    constexpr uint32_t Depth = 200;
    for (uint32_t level = 0; level < Depth; level++) {
        const uint32_t address = 0x10000 + level * 0x20;
        guest.write(address, {rec(level), command(DL, address + 0x20), rec(1000 + level), command(EndDL, 0)});
    }
    guest.write(0x10000 + Depth * 0x20, {command(EndDL, 0)});
    run(0x10000);
    ASSERT_EQ(recorded.size(), 2 * Depth);
    for (uint32_t level = 0; level < Depth; level++) {
        EXPECT_EQ(recorded[level], level);
        // Returns unwind from the innermost list: entry 200 is 1199, from level 199, and entry 399
        // is 1000, from level 0.
        EXPECT_EQ(recorded[Depth + level], 1000 + Depth - 1 - level);
    }
}

// With no call before the branch the return stack is empty, so the target's end finishes the walk
// instead of returning to the command after the branch.
TEST_F(InterpreterTest, BranchAtTheOutermostLevelEndsAtTheTargetsEnd) {
    guest.write(0x1000, {rec(1), command(Branch, 0x2000), rec(0xBAD)});
    guest.write(0x2000, {rec(2), command(EndDL, 0), rec(0xBAD)});
    run(0x1000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2}));
}

TEST_F(InterpreterTest, SegmentedTargetsResolveThroughTheSegmentTable) {
    // The target's top byte picks the segment and the rest is an offset: 0x06000100 becomes
    // 0x300000 + 0x100 = 0x300100.
    renderer.state.rsp->setSegment(6, 0x00300000);
    guest.write(0x1000, {command(DL, 0x06000100), command(EndDL, 0)});
    guest.write(0x300100, {rec(7), command(EndDL, 0)});
    run(0x1000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{7}));
}

TEST_F(InterpreterTest, ListStartingWithEndProcessesOnlyThatCommand) {
    // Slot 0 holds a counter, followed by one slot for each 256-byte block of 8 MiB. A run stamps
    // the blocks it reads commands from with the counter's next value, so 41 gives 42; address
    // 0x1000 is block 16, slot 17.
    uint32_t coverage[1 + (8u << 20) / 256] = {};
    coverage[0] = 41;
    renderer.state.displayListCoverage = coverage;
    guest.write(0x1000, {command(EndDL, 0), rec(1)});
    run(0x1000);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(coverage[1 + 0x1000 / 256], 42u);
    EXPECT_EQ(coverage[1 + 0x1008 / 256], 42u); // same 256-byte block
    EXPECT_EQ(coverage[1 + 0x1100 / 256], 0u);
}

TEST_F(InterpreterTest, ExtendedOpcodeRoutesOnlyWhenEnabled) {
    renderer.interpreter.extendedCallback = recordExtended;
    renderer.interpreter.currentGBI->handlers[0x00] = record;
    renderer.interpreter.currentGBI->handlers[0x64] = record;
    // Opcode 0x00 is included because 0 is also the value extendedOpcode takes when the set is
    // off; it must still reach the table's handler.
    guest.write(0x1000, {command(0x00000000, 1), command(0x64000000, 2), command(EndDL, 0)});
    run(0x1000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2}));

    recorded.clear();
    uint32_t coverage[1 + (8u << 20) / 256] = {};
    renderer.state.displayListCoverage = coverage;
    renderer.state.enableExtendedGBI(0x64);
    // The extended command is alone in its 256-byte block.
    guest.write(0x11F8, {command(0x64000000, 3), command(EndDL, 0)});
    // 0x11F8 is the last command position of block 17, so the end command after it falls at
    // 0x1200, in block 18. Only that second block may be stamped by the called list.
    guest.write(0x1000, {command(0x00000000, 1), command(DL, 0x11F8), command(EndDL, 0)});
    run(0x1000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 0xE0000003}));
    EXPECT_EQ(coverage[1 + 0x11F8 / 256], 0u) << "extended commands are not stamped";
    EXPECT_EQ(coverage[1 + 0x1200 / 256], 1u);

    // The full sync switches the extended set off again.
    renderer.state.fullSync();
    EXPECT_EQ(renderer.interpreter.extendedOpcode, 0);
}

TEST_F(InterpreterTest, ListWithoutAnEndStopsAtTheCommandBudget) {
    renderer.interpreter.currentGBI->handlers[0x02] = record;
    // Branching rather than calling keeps the return stack from growing, so the command budget is
    // what ends this loop. Every second command is recorded, hence half the budget below.
    guest.write(0x1000, {command(0x02000000, 5), command(Branch, 0x1000)});
    testing::internal::CaptureStderr();
    run(0x1000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorded.size(), Tolvo::Interpreter::CommandBudget / 2);
    EXPECT_NE(err.find("without an end"), std::string::npos);
}

// A vertex load of 32 and a branch back to it: the list would collect vertices without end.
TEST(WorkloadLimitTest, LoopingListStopsOnceAtTheVertexLimitAndKeepsTheFrame) {
    // Built without the InterpreterTest fixture, whose SetUp puts the recording handler in slot
    // 0x01, the opcode of the vertex load needed here.
    Guest guest;
    Renderer renderer(guest);
    ASSERT_NE(bindTestMicrocode(guest, renderer), nullptr);
    for (uint32_t i = 0; i < 32; i++) {
        guest.writeVertex(0x2000 + i * 16, int16_t(i), int16_t(-i), 5, 0, 0, 0xFF0000FF);
    }
    // In 0x01020040 the count is 0x20 in bits 12 to 19, and the low byte is the end index doubled:
    // (0 + 32) * 2 = 0x40.
    guest.write(0x1000, {command(0x01020040, 0x2000), command(Branch, 0x1000)});
    guest.write(0x1100, {command(EndDL, 0)});
    const Tolvo::WorkloadLimit *vertices = nullptr;
    // Keeps a pointer into the limit table, so the later loop can leave this entry out by address.
    for (const Tolvo::WorkloadLimit &limit : Tolvo::workloadLimits()) {
        if (std::string(limit.name) == "vertices") {
            vertices = &limit;
        }
    }
    ASSERT_NE(vertices, nullptr);

    testing::internal::CaptureStderr();
    renderer.interpreter.processDisplayLists(0x1000, guest.at(0x1000));
    const std::string err = testing::internal::GetCapturedStderr();
    const Tolvo::Workload &workload = renderer.workload();
    EXPECT_GE(workload.vertexCount(), vertices->limit);
    // The load that reaches the limit is kept whole, so the count may pass it by at most 31.
    EXPECT_LT(workload.vertexCount(), vertices->limit + 32);
    EXPECT_EQ(workload.srcPos.size(), size_t(workload.vertexCount()) * 3);
    EXPECT_EQ(workload.screenPositions.size(), workload.vertexCount());
    for (const Tolvo::WorkloadLimit &limit : Tolvo::workloadLimits()) {
        // The other lists must still be below their limits, which shows that the vertex limit
        // alone stopped the walk.
        if (&limit != vertices) {
            EXPECT_LT(limit.size(workload), limit.limit) << limit.name;
        }
    }
    const size_t first = err.find("limit of");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("vertices", first), std::string::npos);
    EXPECT_EQ(err.find("limit of", first + 1), std::string::npos) << "said once";
    EXPECT_EQ(err.find("without an end"), std::string::npos) << "stopped well before the command budget";

    // The next task sends the full frame on and starts on an empty one.
    const uint64_t frames = renderer.state.frameCounter;
    renderer.interpreter.processDisplayLists(0x1100, guest.at(0x1100));
    EXPECT_EQ(renderer.state.frameCounter, frames + 1);
    EXPECT_EQ(renderer.workload().vertexCount(), 0u);
}

TEST_F(InterpreterTest, TargetsOutsideCommittedMemoryAreRefused) {
    struct Case {
        const char *name;
        uint32_t target;
        bool extendedAddressing;
    };
    const Case cases[] = {
        {"24-bit address past the committed memory", 0x00F00000, false},
        {"31-bit address with extended addressing", 0x9F000000, true},
        {"last command straddling the end", (RdramBytes - 4) | 0x80000000u, true},
        {"31-bit address that is not word aligned", 0x80002002, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        // Set anew for each case, since the setting would otherwise carry over from the case
        // before.
        renderer.state.setExtendedAddressing(c.extendedAddressing);
        guest.write(0x1000, {rec(1), command(DL, c.target), rec(2), command(EndDL, 0)});
        testing::internal::CaptureStderr();
        run(0x1000);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("outside guest memory"), std::string::npos);
        // A refused call ends the whole task; the walk does not skip it and go on to the command
        // after it.
        EXPECT_EQ(recorded, (std::vector<uint32_t>{1}));
    }

    // A list that runs off the end of memory stops at the boundary.
    recorded.clear();
    renderer.state.setExtendedAddressing(0);
    // Exactly two commands fit before the end of memory, and neither ends the list, so the third
    // fetch would start at the boundary.
    const uint32_t last = RdramBytes - 16;
    guest.write(last, {rec(1), rec(2)});
    testing::internal::CaptureStderr();
    run(last);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside guest memory"), std::string::npos);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2}));
}

TEST_F(InterpreterTest, ReturnStackIsClearedForEveryTask) {
    // A task that is cut off inside a call leaves its return address behind.
    guest.write(0x1000, {command(DL, 0x2000), rec(0xBAD)});
    guest.write(0x2000, {rec(1), command(DL, 0x00F00000)});
    testing::internal::CaptureStderr();
    run(0x1000);
    testing::internal::GetCapturedStderr();
    // The one entry left is the return address 0x1008 from the first call; the refused call leaves
    // none.
    EXPECT_EQ(renderer.state.displayListReturnStack.size(), 1u);

    // The next task's end of list must end the walk rather than return into the old task.
    guest.write(0x3000, {rec(2), command(EndDL, 0)});
    // If the old entry survived, this end would return to 0x1008 and record 0xBAD.
    run(0x3000);
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2}));
}

TEST_F(InterpreterTest, MicrocodeIsHashedOnlyWhenItsAddressesChange) {
    Tolvo::GBI *bound = renderer.interpreter.currentGBI;
    // Both hooks count, so a total of two after two loads means one hook ran per load, even though
    // nothing was looked up.
    bound->resetInit = countInit;
    bound->loadInit = countInit;
    // Changing the text bytes would fail a new lookup; the same addresses must not look up.
    const uint32_t saved = *reinterpret_cast<uint32_t *>(guest.rdram + TextAddress);
    *reinterpret_cast<uint32_t *>(guest.rdram + TextAddress) = ~saved;
    renderer.interpreter.loadUCodeGBI(TextAddress, DataAddress, true);
    // The top byte and the low three bits do not count as a change: 0x7F100005 still means text
    // address 0x100000.
    renderer.interpreter.loadUCodeGBI(TextAddress | 0x7F000000 | 5, DataAddress | 0x12000003, true);
    EXPECT_EQ(renderer.interpreter.currentGBI, bound);
    EXPECT_EQ(initRuns, 2);

    // A real change of address looks up, fails, binds nothing and is not retried.
    testing::internal::CaptureStderr();
    // Moving by 8 is the smallest step that survives the masking. The shifted bytes have a digest
    // that was not entered.
    renderer.interpreter.loadUCodeGBI(TextAddress + 8, DataAddress, true);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to find a matching GBI"), std::string::npos);
    EXPECT_EQ(renderer.interpreter.currentGBI, nullptr);
    testing::internal::CaptureStderr();
    // Silence here shows that the failed addresses are remembered too, so the lookup and its
    // message are not repeated for every load.
    renderer.interpreter.loadUCodeGBI(TextAddress + 8, DataAddress, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(initRuns, 2);

    // Unidentified: the list is not walked, but the list bookkeeping still happens.
    const uint64_t lists = renderer.state.displayListCounter;
    guest.write(0x1000, {rec(1), command(EndDL, 0)});
    run(0x1000);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(renderer.state.displayListCounter, lists + 1);
    EXPECT_EQ(renderer.state.displayListAddress, 0x1000u);
    *reinterpret_cast<uint32_t *>(guest.rdram + TextAddress) = saved;
}

TEST_F(InterpreterTest, LoadUcodeInsideAListSwitchesTheNumbering) {
    // The segments must be filled before registration, which hashes them. Seeds other than the
    // fixture's give different digests, so the two microcodes cannot be confused.
    fillRandom(guest.rdram, 0x200000, TextSize, 21);
    fillRandom(guest.rdram, 0x202000, DataSize, 22);
    static const bool registered = (registerMicrocode(guest.rdram, 0x200000, 0x202000, &testF3D), true);
    (void)registered;
    // F3DEX2: G_RDPHALF_1 with the data address, G_LOAD_UCODE with the text address; then F3D
    // numbering: 0xB8 ends the list.
    guest.write(0x1000, {command(0xE1000000, 0x202000), command(0xDD000000, 0x200000), command(0xB8000000, 0), rec(0xBAD)});
    run(0x1000);
    ASSERT_NE(renderer.interpreter.currentGBI, nullptr);
    EXPECT_EQ(renderer.interpreter.currentGBI->family, uint32_t(Tolvo::GBIFamily::F3D));
    EXPECT_TRUE(recorded.empty());
    // F3D's matrix push bit is 0x4, unlike F3DEX2's 0x1, so this shows that the switch also
    // reached the RSP state.
    EXPECT_EQ(renderer.state.rsp->mtxPushMask, 0x4u);
}

// ---- Raw RDP command streams --------------------------------------------------------------

class RawRDPTest : public InterpreterTest {
protected:
    // Raw streams are dispatched through the manager's RDP table, not currentGBI, so the recording
    // handlers have to be patched in there as well.
    void SetUp() override {
        InterpreterTest::SetUp();
        Tolvo::GBI *rdpTable = renderer.interpreter.gbiManager.getGBIForRDP();
        rdpTable->handlers[0x0F] = record;
        rdpTable->handlers[0x36] = record;
    }
    // An end of 0 stands for a null end pointer, so address 0 cannot be passed as a real end.
    double runRaw(uint32_t begin, uint32_t end) {
        return renderer.interpreter.processRDPLists(begin, guest.at(begin), end == 0 ? nullptr : guest.at(end));
    }
};

TEST_F(RawRDPTest, CommandsSplitAcrossCallsAreDispatchedOnceWhenComplete) {
    // 22-word shaded, textured, depth triangle, then a one-word command.
    for (uint32_t i = 0; i < 22; i++) {
        // Only the first word carries the opcode. The numbered second halves show which word the
        // handler's cursor points at.
        guest.write(0x5000 + i * 8, {command(i == 0 ? 0x0F000000 : 0, 0x100 + i)});
    }
    guest.write(0x5000 + 22 * 8, {command(0x36000000, 0x77)});
    const uint32_t end = 0x5000 + 23 * 8;

    runRaw(0x5000, 0x5000 + 5 * 8);
    EXPECT_TRUE(recorded.empty());
    runRaw(0x5000 + 5 * 8, 0x5000 + 12 * 8); // still incomplete: only accumulates
    EXPECT_TRUE(recorded.empty());
    // 5 + 7 words have arrived, so 96 bytes are carried and 22 - 12 = 10 words, 80 bytes, are
    // missing.
    EXPECT_EQ(renderer.rdp().carriedBytes, 12u * 8);
    EXPECT_EQ(renderer.rdp().missingBytes, 10u * 8);
    runRaw(0x5000 + 12 * 8, 0); // no end: nothing, carry untouched
    EXPECT_EQ(renderer.rdp().carriedBytes, 12u * 8);
    runRaw(0x5000 + 12 * 8, end);
    // The triangle is dispatched once, with the cursor at its first word (0x100), although its
    // words came in three pieces. The following command then starts at the right place.
    EXPECT_EQ(recorded, (std::vector<uint32_t>{0x100, 0x77}));
    EXPECT_EQ(renderer.rdp().missingBytes, 0u);
}

TEST_F(RawRDPTest, ExtendedOpcodeTakesOneWordInRawStreams) {
    // 0x24 is a two-word texture rectangle in raw numbering; routed to the extended callback it
    // is one word, and the next word is a command of its own.
    renderer.interpreter.extendedCallback = recordExtended;
    renderer.state.enableExtendedGBI(0x24);
    guest.write(0x6000, {command(0x24000000, 1), command(0x36000000, 2)});
    const double total = runRaw(0x6000, 0x6010);
    // Were 0x24 still read as two words, the 0x36 command would be swallowed as its second half
    // and the 2 would be absent.
    EXPECT_EQ(recorded, (std::vector<uint32_t>{0xE0000001, 2}));
    EXPECT_GE(total, 0.0);
}

TEST_F(RawRDPTest, StreamsOutsideCommittedMemoryAreRefusedOrClamped) {
    guest.write(RdramBytes - 16, {command(0x36000000, 1), command(0x36000000, 2)});
    // An end beyond committed memory is clamped to it.
    renderer.interpreter.processRDPLists(0, guest.at(RdramBytes - 16), guest.at(RdramBytes + 64));
    EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 2}));
    recorded.clear();
    testing::internal::CaptureStderr();
    // Here the start itself lies past the end of memory, so there is nothing to clamp and the
    // stream is refused. The address argument is 0, so the bounds have to come from the pointers.
    renderer.interpreter.processRDPLists(0, guest.at(RdramBytes + 64), guest.at(RdramBytes + 128));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside guest memory"), std::string::npos);
    EXPECT_TRUE(recorded.empty());
}

} // namespace

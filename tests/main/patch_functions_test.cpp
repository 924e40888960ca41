/*
 * Runs the patch functions on a block of guest memory and checks the display-list words, memory
 * fields and guest calls they leave behind. Guest routines are replaced by stubs registered at
 * their addresses: continuations append one marker command and return the new list end, recorders
 * note their arguments and return zero, and both log to the global calls vector. The base fixture
 * clears that log and registers the common stubs before each test, which then stores game state,
 * calls a patch function and reads lists back as Command values. Derived fixtures add helpers for
 * frame tagging and for drawing from framebuffers.
 */
#include "veskiled/patch_functions.h"

#include "display_fixture.h"
#include "test_cartridge/cartridge.h"
#include "test_cartridge/native_call.h"
#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace patch_data;
using test_cartridge::call;
using vesk::load_u32;
using vesk::store_u32;

// One display-list command, held as the two 32-bit words it takes in guest memory. The defaulted
// equality lets whole vectors be compared, so a missing, extra or reordered command fails a test
// just as a wrong word does.
struct Command {
    uint32_t w0, w1;
    bool operator==(const Command&) const = default;
};

// GoogleTest uses this to print a mismatching command as hex words instead of raw bytes. std::hex
// stays set on the stream, so integers printed after it also come out in hex.
std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << std::hex << "{0x" << c.w0 << ", 0x" << c.w1 << "}";
}

// ---- Cartridge functions the patch functions call, as recording stubs

struct Call {
    uint32_t address;
    std::vector<uint32_t> args;
};
// Log shared by all stubs, in the order they ran. It is global because the stubs are registered as
// plain functions and have no other way to reach the running test; SetUp must empty it, or one
// test would see the calls of another.
std::vector<Call> calls;

// A continuation writes a marker command {0xAB000000 | low bits of its address, a0} at a0 and
// returns the new end, as the cartridge's list routines do.
template <uint32_t Address>
void continuation(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->gpr[vesk::r_a0]);
    calls.push_back({Address, {at}});
    // The marker shows both which routine ran and where. For 0x8006A00C called with a0 =
    // frame_list it is {0xAB06A00C, frame_list}, so a caller that passes on a stale list end is
    // caught by the second word.
    store_u32(rdram, at, 0xAB000000 | (Address & 0xFFFFFF));
    store_u32(rdram, at + 4, at);
    vesk::set_return_u32(*ctx, at + 8);
}

// Args is chosen for each address to match what the tests check. It can be five, one more than the
// registers a0 to a3 hold, so arguments are read through arg_u32 with rdram rather than straight
// from gpr. Values are raw words: a float argument is logged as its bit pattern.
template <uint32_t Address, unsigned Args>
void recorder(uint8_t* rdram, CpuContext* ctx) {
    Call c{Address, {}};
    for (unsigned i = 0; i < Args; ++i) c.args.push_back(vesk::arg_u32(rdram, *ctx, i));
    calls.push_back(c);
    vesk::set_return_u32(*ctx, 0);
}

// DrawFrameTest writes this address into all 32 entries of the mode table, so whichever mode is
// picked leaves the same marker, 0xAB123450.
constexpr uint32_t mode_routine = 0x80123450;

constexpr uint32_t buffer_start = 0x80200000;
constexpr uint32_t frame_list = 0x80210000;

class PatchFunctionsTest : public testing::Test {
protected:
    test_cartridge::GuestMemory memory;
    uint8_t* rdram = memory.rdram();

    void SetUp() override {
        calls.clear();
        using vesk::overlays::add_loaded_function;
        add_loaded_function(0x80076C08, continuation<0x80076C08>);
        add_loaded_function(0x8006A00C, continuation<0x8006A00C>);
        add_loaded_function(0x8007ABA4, continuation<0x8007ABA4>);
        add_loaded_function(0x800FD184, continuation<0x800FD184>);
        add_loaded_function(mode_routine, continuation<mode_routine>);
        add_loaded_function(0x80076498, recorder<0x80076498, 3>);
        add_loaded_function(0x80076528, recorder<0x80076528, 5>);
        add_loaded_function(0x8007A59C, recorder<0x8007A59C, 2>);
        add_loaded_function(0x8007ECCC, recorder<0x8007ECCC, 2>);
        add_loaded_function(0x8007EFBC, recorder<0x8007EFBC, 3>);
        // Patch functions find buffer areas through this pointer, so expected addresses are
        // offsets from buffer_start; the object vertices, for example, begin at buffer_start +
        // 0x21B48.
        store_u32(rdram, display_list_buffer, buffer_start);
        // No game mode used here equals this value, so the first frame drawn counts as a mode
        // change unless a test stores last_mode itself.
        store_u32(rdram, last_mode, 0xFFFFFFFF);
    }

    // Reads the half-open range from..to in steps of eight bytes. An end at or below the start
    // gives an empty vector, so comparing against a non-empty expectation also catches a function
    // that returns a bad end.
    std::vector<Command> commands(uint32_t from, uint32_t to) const {
        std::vector<Command> out;
        for (uint32_t at = from; at < to; at += 8) out.push_back({load_u32(rdram, at), load_u32(rdram, at + 4)});
        return out;
    }
    void put(uint32_t at, const std::vector<Command>& list) {
        for (const Command& c : list) {
            store_u32(rdram, at, c.w0);
            store_u32(rdram, at + 4, c.w1);
            at += 8;
        }
    }
    // Calls a function that takes a list position and gives back the new end in its result
    // register; subtracting or reading up to that end tells how much was appended.
    uint32_t call_list(TranslatedFunction* function, std::initializer_list<uint32_t> args) {
        return test_cartridge::result(call(function, rdram, args));
    }
};

// ---- Frame lists

TEST_F(PatchFunctionsTest, BeginFrameEnablesTheExtendedSetAndRemembersTheStart) {
    store_u32(rdram, display_list_pointer, frame_list);
    call(begin_frame_display_list, rdram, {});
    EXPECT_EQ(commands(frame_list, frame_list + 8), (std::vector<Command>{{0xE0545647, 0x10000064}}));
    // The saved start lies after the enabling command, so the end-of-frame walk begins at the
    // first command that follows it. The continuation is handed the same address, and the eight
    // bytes it adds bring the list pointer to frame_list + 16.
    EXPECT_EQ(load_u32(rdram, saved_start), frame_list + 8);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], frame_list + 8);
    EXPECT_EQ(load_u32(rdram, display_list_pointer), frame_list + 16);
}

constexpr uint32_t object_vertices = buffer_start + 0x21B48;

// Fills just the three fields that decide tagging: the id that goes into the tag, the flag word
// that can hide the object, and the byte at 0x2B3 that marks it active. Other bytes of the record
// keep what they held.
void add_object(uint8_t* rdram, unsigned index, uint32_t id, bool active, uint32_t flags) {
    const uint32_t record = objects + object_size * index;
    store_u32(rdram, record, id);
    store_u32(rdram, record + 4, flags);
    vesk::store_u8(rdram, record + 0x2B3, active ? 1 : 0);
}

class EndFrameTest : public PatchFunctionsTest {
protected:
    // Ends a frame whose commands from saved start are list; returns the frame's commands.
    std::vector<Command> end_frame(const std::vector<Command>& list, uint32_t parity = 0) {
        // Parity picks which half of the tag blocks the frame uses, so blocks expected with parity
        // 1 lie tag_block_half further on.
        store_u32(rdram, framebuffer_index_a, parity);
        store_u32(rdram, saved_start, frame_list);
        put(frame_list, list);
        // The pointer must stand just past the list, since the walk runs from the saved start up
        // to it and the closing commands are appended there. Commands are replaced in place, so
        // the returned vector keeps the index of each original command and grows only at the end.
        store_u32(rdram, display_list_pointer, frame_list + 8 * uint32_t(list.size()));
        call(end_frame_display_list, rdram, {});
        return commands(frame_list, load_u32(rdram, display_list_pointer));
    }
    // Each block spans 64 bytes, room for eight commands. The longest one checked here, a tagged
    // projection, takes seven including its end command.
    uint32_t block(unsigned i, uint32_t parity = 0) const { return tag_blocks + parity * tag_block_half + 64 * i; }
    std::vector<Command> block_commands(unsigned i, unsigned count, uint32_t parity = 0) const {
        return commands(block(i, parity), block(i, parity) + 8 * count);
    }
    // The call that takes the place of a tagged command. Masking with 0x7FFFFFFF drops the top bit
    // of the guest address: 0x80200000 would become 0x00200000.
    Command call_of(unsigned i, uint32_t parity = 0) const { return {0xDE000000, block(i, parity) & 0x7FFFFFFF}; }
};

TEST_F(EndFrameTest, TagsObjectGeometryMatricesAndProjections) {
    // Objects 0..2: id 7 drawn, id 8 hidden by its flags, id 9 drawn; the walk starts at the last.
    add_object(rdram, 0, 7, true, 0);
    add_object(rdram, 1, 8, true, 0x00004000);
    add_object(rdram, 2, 9, true, 0);
    store_u32(rdram, last_object_pointer, objects + object_size * 2);
    // Camera 1 has projection index 2.
    const uint32_t camera = cameras + camera_size;
    // With 0xFF in all four cameras no projection index matches by accident; zeroed records would
    // all claim index 0. Camera 1 then gets the one real index.
    for (uint32_t k = 0; k < 4; ++k) store_u32(rdram, cameras + camera_size * k, 0xFF);
    store_u32(rdram, camera, 2);
    // Two 4x4 float matrices with distinct values, 0 to 15 and 100 to 115, so the slot checks
    // below can tell which one was copied to which half.
    for (uint32_t i = 0; i < 16; ++i) {
        vesk::store_f32(rdram, camera + 0x11C + 4 * i, float(i));
        vesk::store_f32(rdram, camera + 0x15C + 4 * i, float(100 + i));
    }

    const Command objects_call{0xDE000000, 0x04007F08};
    const Command vtx1{0x01020040, object_vertices};
    const Command vtx2{0x01020040, object_vertices + 0x100};
    const Command vtx3{0x01020040, object_vertices + 0x200};
    const Command sub_call{0xDE000000, 0x06001000};
    // The last digit of the expected tag comes from the address: 64 * 5 bytes past 0x01020A88 is
    // matrix 5, giving 0x51420205. In the same way the projection at 64 * 2 gives 0x51420402 and
    // selects the camera whose index is 2.
    const Command object_matrix{0xDA380003, 0x01020A88 + 64 * 5};
    const Command other_matrix{0xDA380003, 0x01000000};
    const Command projection{0xDA380007, 0x01020208 + 64 * 2};
    const Command projection_multiply{0xDA380005, 0x01020208};
    const Command branch{0xDE010000, 0x06002000};
    const std::vector<Command> frame = end_frame({objects_call, vtx1, vtx2, vtx3, sub_call, object_matrix, other_matrix,
                                                  projection, projection_multiply, objects_call, vtx1, branch});

    const Command identity_first{0x64000030, 3};
    const Command identity_second{0, 0x00803D90};
    const Command end{0xDF000000, 0};
    // One block is used per replaced command, numbered in list order, so blocks 0 to 7 cover the
    // eight replacements. The sub call, both object calls and the final branch stay where they
    // were, and the two closing commands follow.
    EXPECT_EQ(frame, (std::vector<Command>{objects_call, call_of(0), call_of(1), call_of(2), sub_call, call_of(3),
                                           call_of(4), call_of(5), call_of(6), objects_call, call_of(7), branch,
                                           {0xE9000000, 0}, end}));
    // Pass 0: ids 9 then 7, then the third object vertex closes the group.
    EXPECT_EQ(block_commands(0, 6), (std::vector<Command>{{0x6400000C, 0x51420509}, {0x02033550, 0}, identity_first,
                                                          identity_second, vtx1, end}));
    EXPECT_EQ(block_commands(1, 6), (std::vector<Command>{{0x6400000C, 0x51420507}, {0x02033550, 0}, identity_first,
                                                          identity_second, vtx2, end}));
    EXPECT_EQ(block_commands(2, 6), (std::vector<Command>{{0x6400000C, 0xFFFFFFFF}, {0x02031554, 0}, identity_first,
                                                          identity_second, vtx3, end}));
    // The group is closed already, so the call after it stays.
    EXPECT_EQ(block_commands(3, 4), (std::vector<Command>{{0x6400000C, 0x51420205}, {0x02031550, 0}, object_matrix, end}));
    EXPECT_EQ(block_commands(4, 4), (std::vector<Command>{{0x6400000C, 0xFFFFFFFF}, {0x02031554, 0}, other_matrix, end}));
    // Slots are 128 bytes apart and hold two matrices of 64 bytes. The block points at both
    // halves, with the top address bit removed, while the loads below read the same memory through
    // the guest address.
    const uint32_t slot = projection_slots + 128 * 2;
    EXPECT_EQ(block_commands(5, 7), (std::vector<Command>{{0x6400000C, 0x51420402},
                                                          {0x02030AAA, 0},
                                                          {0x64000030, 6},
                                                          {0, slot & 0x7FFFFFFF},
                                                          {0x64000030, 4},
                                                          {0, (slot + 64) & 0x7FFFFFFF},
                                                          end}));
    EXPECT_EQ(vesk::load_f32(rdram, slot + 4 * 15), 15.0f);
    EXPECT_EQ(vesk::load_f32(rdram, slot + 64), 100.0f);
    EXPECT_EQ(block_commands(6, 4), (std::vector<Command>{{0x6400000C, 0xFFFFFFFF}, {0x02030AAA, 0}, projection_multiply, end}));
    // Pass 1 keeps the id order; the branch after it stays.
    EXPECT_EQ(block_commands(7, 6), (std::vector<Command>{{0x6400000C, 0x51420509 | 1 << 12}, {0x02033550, 0}, identity_first,
                                                          identity_second, vtx1, end}));
    EXPECT_EQ(load_u32(rdram, saved_start), 0u);
}

TEST_F(EndFrameTest, ACallAfterTaggedGeometryClosesTheGroupButABranchDoesNot) {
    add_object(rdram, 0, 3, true, 0);
    store_u32(rdram, last_object_pointer, objects);
    const Command objects_call{0xDE000000, 0x04007F08};
    const Command vtx{0x01020040, object_vertices};
    const Command sub_call{0xDE000000, 0x06001000};
    const Command branch{0xDE010000, 0x06001000};
    // Index 2 held the sub call. As the first call after tagged geometry it is moved into block 1,
    // behind the closing tag, so the called list no longer runs under the tag of object 3.
    EXPECT_EQ(end_frame({objects_call, vtx, sub_call}, 1)[2], call_of(1, 1));
    EXPECT_EQ(block_commands(1, 6, 1), (std::vector<Command>{{0x6400000C, 0xFFFFFFFF}, {0x02031554, 0}, {0x64000030, 3},
                                                             {0, 0x00803D90}, sub_call, {0xDF000000, 0}}));
    // A 0xDE01 command jumps without saving a return address. Moved into a block it would never
    // come back to the frame list, so it has to stay in place.
    EXPECT_EQ(end_frame({objects_call, vtx, branch})[2], branch);
}

TEST_F(EndFrameTest, OnlyThirtyObjectsFromTheEndAreTagged) {
    for (unsigned i = 0; i < 40; ++i) add_object(rdram, i, 100 + i, true, 0);
    store_u32(rdram, last_object_pointer, objects + object_size * 39);
    std::vector<Command> list{{0xDE000000, 0x04007F08}};
    for (unsigned i = 0; i < 31; ++i) list.push_back({0x01020040, object_vertices + 16 * i});
    end_frame(list);
    // The walk starts at object 39, whose id is 139, and goes down one object per vertex command.
    // The thirtieth, in block 29, is object 10 with id 110; the thirty-first vertex command gets
    // the closing tag even though ten objects are left.
    EXPECT_EQ(block_commands(0, 1)[0], (Command{0x6400000C, 0x51420500 | 139}));
    EXPECT_EQ(block_commands(29, 1)[0], (Command{0x6400000C, 0x51420500 | 110}));
    EXPECT_EQ(block_commands(30, 1)[0], (Command{0x6400000C, 0xFFFFFFFF}));
}

TEST_F(EndFrameTest, NoQualifyingObjectLeavesGeometryButTagsMatrices) {
    // The first object fails on its active byte, the second on flag 0x08000000. Geometry then
    // takes no block at all, which is why the matrix after it gets block 0.
    add_object(rdram, 0, 3, false, 0);
    add_object(rdram, 1, 4, true, 0x08000000);
    store_u32(rdram, last_object_pointer, objects + object_size);
    const Command vtx{0x01020040, object_vertices};
    const Command matrix{0xDA380003, 0x01020308};
    const std::vector<Command> frame = end_frame({{0xDE000000, 0x04007F08}, vtx, matrix});
    EXPECT_EQ(frame[1], vtx);
    EXPECT_EQ(frame[2], call_of(0));
    EXPECT_EQ(block_commands(0, 1)[0], (Command{0x6400000C, 0x51420100}));
}

TEST_F(EndFrameTest, TaggingStopsAfterTheLastBlock) {
    std::vector<Command> list;
    // Taking i modulo 30 keeps the addresses within 30 matrices, so each of the 520 commands could
    // be tagged and only the supply of 512 blocks, numbered 0 to 511, ends the tagging. Later
    // commands are left as they were.
    for (unsigned i = 0; i < 520; ++i) list.push_back({0xDA380003, 0x01021208 + 64 * (i % 30)});
    const std::vector<Command> frame = end_frame(list);
    EXPECT_EQ(frame[511], call_of(511));
    EXPECT_EQ(frame[512], list[512]);
    EXPECT_EQ(frame[519], list[519]);
}

TEST_F(EndFrameTest, WithoutABeginningTheListIsOnlyEnded) {
    const Command matrix{0xDA380003, 0x01020308};
    // A zero saved start means no walk, so a matrix that would otherwise be tagged comes through
    // unchanged. The closing pair is still appended, which makes three commands or 24 bytes.
    store_u32(rdram, saved_start, 0);
    put(frame_list, {matrix});
    store_u32(rdram, display_list_pointer, frame_list + 8);
    call(end_frame_display_list, rdram, {});
    EXPECT_EQ(commands(frame_list, frame_list + 24),
              (std::vector<Command>{matrix, {0xE9000000, 0}, {0xDF000000, 0}}));
    EXPECT_EQ(load_u32(rdram, display_list_pointer), frame_list + 24);
}

TEST_F(PatchFunctionsTest, ReturnNoneReturnsZero) {
    CpuContext ctx = call(return_none_patch, rdram, {5});
    EXPECT_EQ(ctx.gpr[vesk::r_v0], 0u);
}

TEST_F(PatchFunctionsTest, LoadWithOverlaysCopiesWholeKibibytesThenTheRest) {
    struct Case {
        uint32_t size;
        unsigned copies;
        uint32_t rest;
    };
    // The sizes cover whole blocks only, a remainder only, and both. 0x4FF splits into one copy of
    // 0x400 and a rest of 0xFF, with the rest starting 0x400 further in source and destination.
    // The arguments 0x55 and 0x66 reach only the routine that loads the rest.
    for (const Case c : {Case{0x800, 2, 0}, Case{0x123, 0, 0x123}, Case{0x4FF, 1, 0xFF}}) {
        calls.clear();
        call(load_with_overlays, rdram, {0x20000, 0x80400000, c.size, 0x55, 0x66});
        ASSERT_EQ(calls.size(), c.copies + (c.rest != 0 ? 1 : 0)) << std::hex << c.size;
        for (unsigned i = 0; i < c.copies; ++i) {
            EXPECT_EQ(calls[i].address, 0x80076498u);
            EXPECT_EQ(calls[i].args, (std::vector<uint32_t>{0x20000 + 0x400 * i, 0x80400000 + 0x400 * i, 0x400}));
        }
        if (c.rest != 0) {
            EXPECT_EQ(calls.back().address, 0x80076528u);
            EXPECT_EQ(calls.back().args, (std::vector<uint32_t>{0x20000 + 0x400 * c.copies, 0x80400000 + 0x400 * c.copies,
                                                                c.rest, 0x55, 0x66}));
        }
    }
}

// ---- Player views

float angle_argument = 0;
void angle_index(uint8_t*, CpuContext* ctx) {
    angle_argument = vesk::fpr_f32(*ctx, 12);
    calls.push_back({0x8006A9E0, {}});
    vesk::set_return_u32(*ctx, 0x1100); // wraps to entry 0x100 of the sine table
}

// Turns an expected float into the raw word a recorder logs for it.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST_F(PatchFunctionsTest, PlayerViewQuadsWidenWithTheDisplay) {
    game_test::Display display(1920, 1080, game_test::aspect_expand);
    using vesk::overlays::add_loaded_function;
    add_loaded_function(0x8006A9E0, angle_index);
    add_loaded_function(0x80136E74, recorder<0x80136E74, 4>);
    add_loaded_function(0x801374D4, recorder<0x801374D4, 4>);
    add_loaded_function(0x80137AC4, recorder<0x80137AC4, 4>);
    add_loaded_function(0x801398D0, recorder<0x801398D0, 3>);
    add_loaded_function(0x80138D80, recorder<0x80138D80, 0>);
    auto set = [&](uint32_t address, float value) { vesk::store_f32(rdram, address, value); };
    auto get = [&](uint32_t address) { return vesk::load_f32(rdram, address); };
    const uint32_t c = cameras + camera_size; // player 1
    // Player 0 keeps its zeroed camera and record; using player 1 shows that the record, camera
    // and slot offsets all move with the player index.
    const uint32_t r = players + player_size;
    store_u32(rdram, player_count, 2);
    set(view_scale, 5.0f);
    set(c + 0x80, 2.0f);
    set(c + 0x50, 10.0f);
    set(c + 0x84, 3.0f);
    set(c + 0x58, 20.0f);
    set(c + 0x54, 7.0f);
    set(c + 0x94, 45.0f);
    set(r + 0x10, 1.0f);
    set(r + 0x5C, 2.0f);
    set(r + 0x40, 57.0f);
    set(r + 0x04, 0.0f);
    set(sine_table + 4 * 0x100, 0.5f);
    set(sine_table + 4 * 0x500, 0.25f);
    store_u32(rdram, fade_count, 1);
    vesk::store_u8(rdram, player_flags, 1);
    vesk::store_u16(rdram, extra_quads, 1);
    call(build_player_view_quads, rdram, {});

    EXPECT_FLOAT_EQ(get(r + 0x00), 2.0f * 5.0f + 10.0f);
    EXPECT_FLOAT_EQ(get(r + 0x08), 3.0f * 5.0f + 20.0f);
    // The camera angle of 45 times 5.688889 gives 256, which is 0x100 in a 4096-step turn, or half
    // the angle: 45 degrees would be 512 steps.
    EXPECT_FLOAT_EQ(angle_argument, 45.0f * 5.688889f);
    const float t = 2.0f;
    // With these numbers h = 2 * 6 * 1.2 = 14.4, so the record holds 28.8 as full height. The
    // width scales by the display ratio over 4:3: 14.4 * 4 / 3 = 19.2.
    const float h = t * (1.0f + 5.0f) * 1.2f;
    EXPECT_FLOAT_EQ(get(r + 0x14), 2.0f * h);
    const float w = h * (16.0f / 9.0f) / (4.0f / 3.0f);
    EXPECT_NEAR(get(r + 0x0C), w, 1e-4f);

    // Player 1's calls follow player 0's (whose camera and record are all zero).
    std::vector<Call> player_1;
    bool seen_first = false;
    for (const Call& call : calls) {
        // The angle call opens each player's sequence, so the vector is emptied at the second one
        // and ends up holding player 1's calls alone, with the angle call at index 0.
        if (call.address == 0x8006A9E0 && seen_first) player_1.clear();
        if (call.address == 0x8006A9E0) seen_first = true;
        player_1.push_back(call);
    }
    // Player 1's five slots lie 0x40 apart and end here; the calls fill them out of order,
    // starting with the middle one at slots - 0x80.
    const uint32_t slots = buffer_start + 0x29C48 + 0x1C0;
    ASSERT_EQ(player_1.size(), 8u);
    EXPECT_EQ(player_1[1].address, 0x80136E74u);
    EXPECT_EQ(player_1[1].args, (std::vector<uint32_t>{slots - 0x80, r, c, bits(t)}));
    EXPECT_EQ(player_1[2].args[0], slots - 0x100);
    EXPECT_EQ(player_1[3].args[0], slots - 0xC0);
    // The recorder logged these as words, so they are turned back into floats. A tolerance is used
    // because the width has gone through several roundings.
    EXPECT_NEAR(std::bit_cast<float>(player_1[2].args[2]), get(r + 0x0C) * 3.0f, 1e-3f);
    EXPECT_NEAR(std::bit_cast<float>(player_1[2].args[3]), -get(r + 0x0C) * 2.0f, 1e-3f);
    // d = 57 + 0 - 7 = 50: half faded, on the positive side.
    EXPECT_EQ(player_1[4].args, (std::vector<uint32_t>{slots - 0x40, r, 127, 1}));
    EXPECT_EQ(player_1[5].args, (std::vector<uint32_t>{slots, r, 127, 1}));
    EXPECT_EQ(player_1[6].args, (std::vector<uint32_t>{1, r, c}));
    EXPECT_EQ(player_1[7].address, 0x80138D80u);
}

// ---- Viewports, scissors and fills

TEST_F(PatchFunctionsTest, ViewportScissorFromTheCameraInViewportModeOne) {
    const uint32_t camera = cameras + camera_size * 2;
    store_u32(rdram, camera + 0xE0, 1);
    // Scissor coordinates are in quarter pixels: 10.25 becomes 41 and 300.5 becomes 1202. The last
    // value, 1100, becomes 4400, which is too big for its 12-bit field and must be cut to 304 so
    // it doesn't spill into the neighbouring x field.
    const float box[] = {10.25f, 20.0f, 300.5f, 1100.0f};
    for (uint32_t i = 0; i < 4; ++i) vesk::store_f32(rdram, camera + 0xB0 + 4 * i, box[i]);
    EXPECT_EQ(call_list(set_player_viewport_scissor, {frame_list, 1, 2}), frame_list + 16);
    EXPECT_EQ(commands(frame_list, frame_list + 16),
              (std::vector<Command>{{0xDC080008, 0x0102C2E8}, {0xED000000 | 41 << 12 | 80, 1202 << 12 | (4400 & 0xFFF)}}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(PatchFunctionsTest, ViewportScissorWidensWithTheDisplay) {
    struct Case {
        bool wide;
        uint32_t layout, mode_word, game_mode;
        std::vector<Command> appended;
    };
    // On a wide display layouts 1 and 2 add the extended pair even with a mode word of 0, while
    // layout 0 needs it set. Layout 3 and the narrow display fall back to a plain scissor, from
    // (12, 16) to (308, 224) in pixels, when the word is set. Game modes 6 and 17 add nothing in
    // either case.
    const std::vector<Case> cases = {
        {true, 1, 0, 0, {{0x64000005, 0x01000000}, {0x00000010, 0x000001DC}}},
        {true, 2, 0, 0, {{0x64000005, 0x01000000}, {0x000001E0, 0x000003C0}}},
        {true, 0, 1, 0, {{0x64000005, 0x01000000}, {0x00000000, 0x000003C0}}},
        {true, 0, 0, 0, {}},
        {true, 3, 1, 0, {{0xED030040, 0x004D0380}}},
        {false, 1, 1, 0, {{0xED030040, 0x004D0380}}},
        {false, 1, 0, 0, {}},
        {true, 1, 1, 6, {}},
        {true, 2, 1, 17, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wide " << c.wide << " layout " << c.layout << " mode " << c.mode_word);
        game_test::Display display(c.wide ? 1920 : 640, c.wide ? 1080 : 480, game_test::aspect_expand);
        store_u32(rdram, mode_word, c.mode_word);
        store_u32(rdram, game_mode, c.game_mode);
        const uint32_t end = call_list(set_player_viewport_scissor, {frame_list, c.layout, 0});
        // The list routine's own marker comes first, so anything appended must start from the end
        // that routine returned.
        std::vector<Command> expected{{0xAB06A00C, frame_list}};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(commands(frame_list, end), expected);
    }
}

TEST_F(PatchFunctionsTest, BackgroundFillCoversTheWidenedScreenInSomeModes) {
    constexpr uint32_t record = 0x80250000;
    // The value 0x112 has a bit above the low byte; the expected colour 0x12345678 shows that only
    // 0x12 is kept and nothing spills out of its byte.
    store_u32(rdram, record + 0x1C, 0x112);
    store_u32(rdram, record + 0x20, 0x34);
    store_u32(rdram, record + 0x24, 0x56);
    vesk::store_u8(rdram, record + 0x2B, 0x78);
    const Command prim_color{0xFA000000, 0x12345678};
    // The plain rectangle runs from (12, 8) to (308, 232) in quarter-pixel units, while the wide
    // one covers 0 to 320 by 0 to 240 between its own extended commands.
    const Command narrow_fill{0xF64D03A0, 0x00030020};
    const std::vector<Command> wide_fill{{0x64000017, 0}, {0xED000000, 0x005003C0}, {0xF65003C0, 0}, {0x64000018, 0}};
    struct Case {
        uint32_t kind, mode;
        bool wide;
        bool wide_fill;
    };
    for (const Case c : {Case{6, 1, true, true}, Case{0, 0x35, true, true}, Case{0, 0x0E, true, true},
                         Case{0, 6, true, false}, Case{0, 2, false, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode << " wide " << c.wide);
        game_test::Display display(c.wide ? 1920 : 640, c.wide ? 1080 : 480, game_test::aspect_expand);
        store_u32(rdram, record, c.kind);
        store_u32(rdram, game_mode, c.mode);
        const uint32_t end = call_list(fill_screen_background, {frame_list, record});
        std::vector<Command> expected{{0xDE000000, 0x08014888}};
        if (c.kind == 6) expected.push_back({0xE2001E01, 3});
        expected.push_back(prim_color);
        if (c.wide_fill) {
            expected.insert(expected.end(), wide_fill.begin(), wide_fill.end());
        } else {
            expected.push_back(narrow_fill);
        }
        EXPECT_EQ(commands(frame_list, end), expected);
    }
}

// ---- Frame pictures

constexpr uint32_t framebuffers = 0x80380000;
constexpr uint32_t framebuffer_bytes = 320 * 240 * 2;
constexpr uint32_t capture = 0x80360000;

// Gives each pixel a value that tells its position. It wraps at 65536, so (319, 239) yields 76799
// - 65536 = 11263, the same as (63, 35); both sides of a check wrap alike.
uint16_t pixel(uint32_t x, uint32_t y) { return static_cast<uint16_t>(y * 320 + x); }

TEST_F(PatchFunctionsTest, CaptureUndoesTheZoomOfItsFramebuffer) {
    for (uint32_t i = 0; i < 3; ++i) store_u32(rdram, framebuffer_addresses + 4 * i, framebuffers + framebuffer_bytes * i);
    const uint32_t source = framebuffers + framebuffer_bytes * 2;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) vesk::store_u16(rdram, source + 2 * (y * 320 + x), pixel(x, y));
    }
    vesk::store_u16(rdram, framebuffer_selector, 3);
    // The source must be framebuffer 2, which is filled above; its zoom flag is therefore the word
    // at zoom_flags + 8.
    store_u32(rdram, framebuffer_index_d, 2);
    store_u32(rdram, capture_destination, capture);
    store_u32(rdram, capture_argument, 0x99);
    auto captured = [&](uint32_t x, uint32_t y) { return vesk::load_u16(rdram, capture + 2 * (y * 296 + x)); };

    vesk::store_u16(rdram, capture_flags, 0x71);
    store_u32(rdram, zoom_flags + 8, 0);
    call(capture_framebuffer_image, rdram, {});
    // Without zoom the 296 by 224 picture is cut straight from the frame at offset (12, 8), so its
    // last pixel comes from 295 + 12 = 307 and 223 + 8 = 231.
    EXPECT_EQ(captured(0, 0), pixel(12, 8));
    EXPECT_EQ(captured(295, 223), pixel(307, 231));
    // Only the request in bit 0 is cleared; the other flag bits survive.
    EXPECT_EQ(vesk::load_u16(rdram, capture_flags), 0x70);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].address, 0x8007A59Cu);
    EXPECT_EQ(calls[1].address, 0x8007ECCCu);
    // The last argument is the picture's size in bytes: 296 * 224 * 2 = 0x20600.
    EXPECT_EQ(calls[2].args, (std::vector<uint32_t>{capture, 0x99, 0x20600}));

    vesk::store_u16(rdram, capture_flags, 0x01);
    store_u32(rdram, zoom_flags + 8, 1);
    call(capture_framebuffer_image, rdram, {});
    EXPECT_EQ(captured(0, 0), pixel(0, 0));
    // A zoomed frame spreads the picture over 320 by 240, so positions scale back by 320 / 296 and
    // 240 / 224. Pixel 295 maps to 318.9 and is rounded to 319; truncation would give 318.
    EXPECT_EQ(captured(295, 223), pixel(319, 239));
    EXPECT_EQ(captured(148, 112), pixel(160, 120));

    // Without the request bit nothing is captured.
    vesk::store_u16(rdram, capture, 0xEEEE);
    vesk::store_u16(rdram, capture_flags, 0x10);
    call(capture_framebuffer_image, rdram, {});
    EXPECT_EQ(captured(0, 0), 0xEEEE);
}

class DrawFrameTest : public PatchFunctionsTest {
protected:
    void SetUp() override {
        PatchFunctionsTest::SetUp();
        for (uint32_t i = 0; i < 3; ++i) store_u32(rdram, framebuffer_addresses + 4 * i, framebuffers + framebuffer_bytes * i);
        for (uint32_t m = 0; m < 32; ++m) store_u32(rdram, mode_routines + 4 * m, mode_routine);
        vesk::store_u16(rdram, draw_enable, 1);
        // Frames are drawn into framebuffer 1, so the tests follow its zoom flag at zoom_flags +
        // 4.
        store_u32(rdram, framebuffer_index_b, 1);
    }
    std::vector<Command> draw() { return commands(frame_list, call_list(draw_frame_by_mode, {frame_list})); }
    // Matches on the first word alone, which suits commands whose second word varies, such as an
    // address.
    static size_t count(const std::vector<Command>& list, uint32_t w0) {
        size_t n = 0;
        for (const Command& c : list) n += c.w0 == w0;
        return n;
    }
};

TEST_F(DrawFrameTest, WideModeChangeClearsForThreeFramesAndZooms) {
    game_test::Display display(1920, 1080, game_test::aspect_expand);
    // The mode table has 32 entries and 0x20 wraps to entry 0, which is also the value expected in
    // last_mode.
    store_u32(rdram, game_mode, 0x20); // mode 0: zoomed
    std::vector<Command> first = draw();
    ASSERT_GE(first.size(), 7u);
    EXPECT_EQ(std::vector<Command>(first.begin(), first.begin() + 6),
              (std::vector<Command>{{0x64000019, 0}, {0x64000017, 0}, {0xE7000000, 0}, {0xE3000A01, 0x00300000},
                                    {0xE200001C, 0}, {0xAB07ABA4, frame_list + 40}}));
    EXPECT_EQ(load_u32(rdram, last_mode), 0u);
    // The change sets the count to three and this frame uses one, so the two further draws below
    // reach zero and the fourth frame has no clearing rectangle.
    EXPECT_EQ(load_u32(rdram, clear_count), 2u);
    EXPECT_EQ(count(first, 0xF64FC3BC), 1u);
    // 19 strips from the top and 19 from the bottom.
    EXPECT_EQ(count(first, 0xFD10013F), 38u);
    EXPECT_EQ(count(first, 0xF1000000), 38u);
    EXPECT_EQ(load_u32(rdram, zoom_flags + 4), 1u);
    // The first strip: rows 8 to 13 onto the top of the screen; the last: rows 120 to 123.
    const auto strip = std::find(first.begin(), first.end(), Command{0xFD10013F, (framebuffers + framebuffer_bytes) & 0x7FFFFFFF});
    ASSERT_NE(strip, first.end());
    EXPECT_EQ(strip[3], (Command{0xF4030000 | 32, 0x074CC000 | 13 * 4}));
    // Edges are in quarter pixels and rounded down: six rows stretched by 240 / 224 give 25.7,
    // stored as 25. The texture start in the next command has five fraction bits, so column 12 is
    // 0x180 and row 8 is 256.
    EXPECT_EQ(strip[7], (Command{0xE4500000 | 25, 0}));
    EXPECT_EQ(strip[8], (Command{0xE1000000, 0x01800000 | 256}));
    // A strip is ten commands long and four commands close the zoom, hence the offset. The bottom
    // half is drawn from the edge towards the middle, so its four-row strip comes last and starts
    // at screen row 120, or 480 in quarter pixels.
    const auto last = first.end() - 4 - 10;
    EXPECT_EQ(last[3], (Command{0xF4030000 | 120 * 4, 0x074CC000 | 123 * 4}));
    EXPECT_EQ(last[7], (Command{0xE4500000 | 497, 480}));
    EXPECT_EQ(std::vector<Command>(first.end() - 4, first.end()),
              (std::vector<Command>{{0xE7000000, 0}, {0x64000018, 0}, {0x6400001C, 0}, {0x6400001A, 0}}));

    draw();
    draw();
    EXPECT_EQ(load_u32(rdram, clear_count), 0u);
    EXPECT_EQ(count(draw(), 0xF64FC3BC), 0u);
}

TEST_F(DrawFrameTest, FourThirdsDisplayNeitherClearsNorZooms) {
    game_test::Display display(640, 480, game_test::aspect_expand);
    // A flag left over from an earlier zoomed frame must be reset, or a later capture of this
    // framebuffer would undo a zoom that was not applied.
    store_u32(rdram, zoom_flags + 4, 1);
    store_u32(rdram, game_mode, 0);
    EXPECT_EQ(draw(), (std::vector<Command>{{0xAB123450, frame_list}, {0xAB0FD184, frame_list + 8}}));
    EXPECT_EQ(load_u32(rdram, zoom_flags + 4), 0u);
}

TEST_F(DrawFrameTest, UnzoomedModesOnAWideDisplay) {
    game_test::Display display(1920, 1080, game_test::aspect_expand);
    // Matching last_mode and game_mode rules out the clear that follows a mode change, so the list
    // shows what mode 3 itself adds.
    store_u32(rdram, last_mode, 3);
    store_u32(rdram, game_mode, 3);
    store_u32(rdram, zoom_flags + 4, 1);
    EXPECT_EQ(draw(), (std::vector<Command>{{0xAB123450, frame_list}, {0xAB0FD184, frame_list + 8}}));
    EXPECT_EQ(load_u32(rdram, zoom_flags + 4), 0u);
}

TEST_F(DrawFrameTest, AClosedGateOnlyEndsTheFrameUnlessACaptureIsAsked) {
    game_test::Display display(1920, 1080, game_test::aspect_expand);
    vesk::store_u16(rdram, draw_enable, 0);
    store_u32(rdram, zoom_flags + 4, 1);
    EXPECT_EQ(draw(), (std::vector<Command>{{0xAB0FD184, frame_list}}));
    // A closed gate leaves the framebuffer as it was, so its flag must keep describing the earlier
    // picture.
    EXPECT_EQ(load_u32(rdram, zoom_flags + 4), 1u);

    // Bit 1 opens the gate for this frame although draw_enable is still zero; bit 0, which the
    // capture test uses, is not set.
    vesk::store_u16(rdram, capture_flags, 2);
    EXPECT_EQ(count(draw(), 0xFD10013F), 38u);
    EXPECT_EQ(load_u32(rdram, zoom_flags + 4), 1u);
}

} // namespace

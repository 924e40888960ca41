/*
 * Replaces guest routines with host code that works on guest memory and the guest CPU context.
 * Results go back the guest's way, mostly as the next free display-list address in v0. A frame
 * starts in begin_frame_display_list, which stores where the taggable commands begin, and closes
 * in end_frame_display_list, which rewrites that list in place so objects and cameras carry group
 * ids. The drawing functions widen the picture when the aspect ratio exceeds 4:3.
 * draw_frame_by_mode also stores for each framebuffer whether it was stretched, and
 * capture_framebuffer_image reads that flag to sample the right pixels.
 */
#include "veskiled/patch_functions.h"

#include "veskiled/game_natives.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

using namespace patch_data;
using vesk::load_f32;
using vesk::load_s32;
using vesk::load_u16;
using vesk::load_u32;
using vesk::load_u8;
using vesk::store_f32;
using vesk::store_u16;
using vesk::store_u32;

namespace {

// ---- Calls out of patch code

// A call of the cartridge function at address; arguments past the fourth go on a stack frame of
// the caller's. Returns v0.
uint32_t call(uint8_t* rdram, CpuContext* ctx, uint32_t address, std::initializer_list<uint32_t> args) {
    const uint64_t sp = ctx->gpr[vesk::r_sp];
    // The 0x20-byte frame leaves 0x00 to 0x0F for the four register arguments, as the MIPS calling
    // convention demands, and 0x10 to 0x1F for four more. A fifth argument lands at sp + 0x10, and
    // more than eight would run into the caller's frame.
    ctx->gpr[vesk::r_sp] = vesk::sign_extend(static_cast<uint32_t>(sp) - 0x20);
    unsigned n = 0;
    for (uint32_t value : args) {
        if (n < 4) {
            ctx->gpr[vesk::r_a0 + n] = vesk::sign_extend(value);
        } else {
            store_u32(rdram, static_cast<uint32_t>(ctx->gpr[vesk::r_sp]) + 0x10 + 4 * (n - 4), value);
        }
        ++n;
    }
    get_function(address)(rdram, ctx);
    // The stack pointer alone is put back. Argument and result registers stay as the callee left
    // them, so callers read their own arguments before the first call.
    ctx->gpr[vesk::r_sp] = sp;
    return static_cast<uint32_t>(ctx->gpr[vesk::r_v0]);
}

float aspect_ratio(uint8_t* rdram, CpuContext* ctx) {
    // The first float argument travels in f12 and the result comes back in f0. Both are
    // overwritten, so a caller with a value in f12 must set it after this call.
    vesk::set_fpr_f32(*ctx, 12, 4.0f / 3.0f);
    get_aspect_ratio_export(rdram, ctx);
    return vesk::fpr_f32(*ctx, 0);
}

// The comparison is strict: a ratio of exactly 4:3 counts as not widened and keeps the normal
// picture.
bool widened(uint8_t* rdram, CpuContext* ctx) { return aspect_ratio(rdram, ctx) > 4.0f / 3.0f; }

// Clears the top bit to turn a cached guest address into the physical one that display-list
// commands carry, for example 0x80067000 into 0x00067000.
uint32_t physical(uint32_t address) { return address & 0x7FFFFFFF; }

// ---- Display-list commands

struct Command {
    uint32_t w0;
    uint32_t w1;
};

constexpr uint32_t op(uint32_t w0) { return w0 >> 24; }

constexpr uint8_t G_VTX = 0x01;
constexpr uint8_t G_MTX = 0xDA;
constexpr uint8_t G_DL = 0xDE;

constexpr Command end_dl{0xDF000000, 0};
constexpr Command pipe_sync{0xE7000000, 0};
constexpr Command load_sync{0xE6000000, 0};
constexpr Command push_scissor{0x64000017, 0};
constexpr Command pop_scissor{0x64000018, 0};
constexpr Command push_other_mode{0x64000019, 0};
constexpr Command pop_other_mode{0x6400001A, 0};
constexpr Command push_combine{0x6400001B, 0};
constexpr Command pop_combine{0x6400001C, 0};
// Scissor edges are in quarter pixels: 0x500 is 320 and 0x3C0 is 240, so this opens the whole
// frame.
constexpr Command wide_scissor{0xED000000, 0x005003C0};

// Appends commands at a guest address.
class ListWriter {
public:
    // The writer holds no end address and checks no bounds. After a put, at() is the next free
    // address, which can be handed to a guest routine that appends commands. The address it
    // returns goes back in through set_at.
    ListWriter(uint8_t* rdram, uint32_t at) : rdram_(rdram), at_(at) {}
    void put(Command command) {
        store_u32(rdram_, at_, command.w0);
        store_u32(rdram_, at_ + 4, command.w1);
        at_ += 8;
    }
    void put(std::initializer_list<Command> commands) {
        for (Command command : commands) put(command);
    }
    uint32_t at() const { return at_; }
    void set_at(uint32_t at) { at_ = at; }

private:
    uint8_t* rdram_;
    uint32_t at_;
};

// ---- Interpolation tags

constexpr uint32_t group_command = 0x6400000C;
constexpr uint32_t matrix_float_command = 0x64000030;
constexpr uint32_t no_group = 0xFFFFFFFF;
// Bits 8 to 11 keep the kinds of group apart: 1 to 3 for object matrices, 4 for projections, 5 for
// geometry. The geometry pass goes in from bit 12 and the object id in the low bits, so an id must
// stay below 0x100 to leave the kind intact.
constexpr uint32_t object_geometry_group = 0x51420500;
constexpr uint32_t object_matrix_group = 0x51420000;
constexpr uint32_t projection_group = 0x51420400;
constexpr uint32_t geometry_settings = 0x02033550;
constexpr uint32_t matrix_settings = 0x02031550;
constexpr uint32_t closing_settings = 0x02031554;
constexpr uint32_t projection_settings = 0x02030AAA;

constexpr uint32_t object_list_call = 0x04007F08;
// Both bounds are offsets from the start of the display-list buffer, the end being exclusive. They
// enclose 0x8000 bytes.
constexpr uint32_t object_vertices_begin = 0x21B48;
constexpr uint32_t object_vertices_end = 0x29B48;
// Four matrices of 64 bytes start here and end at 0x01020308, exactly where the first object
// matrix range begins.
constexpr uint32_t projection_matrices = 0x01020208;
constexpr unsigned max_tagged_objects = 30;
constexpr unsigned cameras_count = 4;

struct MatrixRange {
    uint32_t base;
    uint32_t tag;
};
// Each range holds 30 matrices of 64 bytes, 0x780 bytes in all, so each base is the previous one
// plus 0x780 and an address falls into one range at most.
constexpr MatrixRange object_matrix_ranges[] = {{0x01020308, 1}, {0x01020A88, 2}, {0x01021208, 3}};
constexpr uint32_t matrices_per_range = 30;

// The ids of up to 30 active, drawn objects, from the last record back.
std::vector<uint32_t> tagged_object_ids(const uint8_t* rdram) {
    std::vector<uint32_t> ids;
    const uint32_t last = load_u32(rdram, last_object_pointer);
    // The order matters because tag_frame pairs the ids with vertex loads by position. Skipped
    // records do not count towards the limit, and a null last pointer lies below the array and
    // gives an empty list.
    for (uint32_t record = last; record >= objects && ids.size() < max_tagged_objects; record -= object_size) {
        const uint32_t flags = load_u32(rdram, record + 0x004);
        if (load_u8(rdram, record + 0x2B3) != 0 && (flags & 0x08004000u) == 0) {
            ids.push_back(load_u32(rdram, record));
        }
    }
    return ids;
}

// Replaces commands in place by calls of tag blocks drawn from the frame parity's half.
class TagBlocks {
public:
    // The half follows the parity of the framebuffer index, so a frame of the other parity writes
    // its blocks elsewhere and leaves these intact.
    TagBlocks(uint8_t* rdram, uint32_t half) : rdram_(rdram), base_(tag_blocks + half * tag_block_half) {}
    // tag_frame tests this before each command, and a command uses one block at most. replace
    // itself does not test it, so any new caller must.
    bool full() const { return used_ < tag_block_count ? false : true; }
    // The block has to end with end_dl and to contain the replaced command if that is still to
    // run. It must fit in tag_block_size; the longest one used here is seven commands, or 56
    // bytes.
    void replace(uint32_t command_address, std::initializer_list<Command> block) {
        const uint32_t address = base_ + used_ * tag_block_size;
        ListWriter writer(rdram_, address);
        writer.put(block);
        ++used_;
        // An 8-byte call takes the place of an 8-byte command, so the list keeps its length and
        // later commands keep their addresses. The zero byte after the opcode makes it a call that
        // returns, not a branch.
        store_u32(rdram_, command_address, 0xDE000000);
        store_u32(rdram_, command_address + 4, physical(address));
    }

private:
    uint8_t* rdram_;
    uint32_t base_;
    uint32_t used_ = 0;
};

// The camera whose projection index is i, or 0.
uint32_t camera_with_projection(const uint8_t* rdram, uint32_t i) {
    for (uint32_t k = 0; k < cameras_count; ++k) {
        const uint32_t camera = cameras + camera_size * k;
        if (load_u32(rdram, camera) == i) return camera;
    }
    return 0;
}

// Copies whole words, so size must be a multiple of 4.
void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t size) {
    for (uint32_t i = 0; i < size; i += 4) store_u32(rdram, to + i, load_u32(rdram, from + i));
}

// Walks the finished top-level list once and does not enter the lists it calls. While armed, which
// lasts from an object list call to the next other list call or matrix command, vertex loads are
// matched to object ids. pending means that a geometry or object matrix group is open, and the
// next untagged candidate closes it. Projections have their own flag because only another
// projection command may close theirs.
void tag_frame(uint8_t* rdram, uint32_t start, uint32_t end) {
    const std::vector<uint32_t> ids = tagged_object_ids(rdram);
    const uint32_t half = load_u32(rdram, framebuffer_index_a) & 1;
    const uint32_t buffer = load_u32(rdram, display_list_buffer);
    TagBlocks blocks(rdram, half);
    bool armed = false;
    bool pending = false;
    bool projection_tagged = false;
    int32_t pass = -1;
    uint32_t next_id = 0;
    // The two entries form one extended command: the second carries just the matrix address, so
    // they must stay next to each other and in this order.
    const Command identity_load[] = {{matrix_float_command, 3}, {0, physical(identity_matrix)}};

    // When the blocks run out the walk stops, and the commands after that point stay as the game
    // wrote them.
    for (uint32_t at = start; at < end && !blocks.full(); at += 8) {
        const Command command{load_u32(rdram, at), load_u32(rdram, at + 4)};
        switch (op(command.w0)) {
        case G_DL:
            if (command.w1 == object_list_call) {
                // pass starts at -1, so the first object list is pass 0. armed is set only after
                // this step, so the shift that builds a geometry group never sees the -1.
                ++pass;
                next_id = 0;
                armed = true;
                break;
            }
            // Only a call returns into the tagged list; a branch is left alone.
            if (armed && pending && ((command.w0 >> 16) & 0xFF) == 0) {
                blocks.replace(at, {{group_command, no_group}, {closing_settings, 0}, identity_load[0], identity_load[1],
                                    command, end_dl});
                pending = false;
            }
            armed = false;
            break;
        case G_VTX:
            // A load from outside the object vertices is left alone and does not advance next_id,
            // so it cannot shift the pairing of loads with ids.
            if (!armed || command.w1 < buffer + object_vertices_begin || command.w1 >= buffer + object_vertices_end) {
                break;
            }
            if (next_id < ids.size()) {
                // With ids 7 and 9, the first pass gives groups 0x51420507 and 0x51420509, and a
                // third vertex load closes the open group. In the second pass object 7 gets
                // 0x51421507, so its two passes are told apart.
                const uint32_t group = object_geometry_group | static_cast<uint32_t>(pass) << 12 | ids[next_id];
                blocks.replace(at, {{group_command, group}, {geometry_settings, 0}, identity_load[0], identity_load[1],
                                    command, end_dl});
                pending = true;
            } else if (pending) {
                blocks.replace(at, {{group_command, no_group}, {closing_settings, 0}, identity_load[0], identity_load[1],
                                    command, end_dl});
                pending = false;
            }
            ++next_id;
            break;
        case G_MTX:
            // Bit 2 of a matrix command selects the projection stack. With the bit clear the
            // command is an object or model matrix.
            if ((command.w0 & 4) == 0) {
                const MatrixRange* range = nullptr;
                for (const MatrixRange& r : object_matrix_ranges) {
                    // The subtraction wraps for addresses below the base, but the range test
                    // rejects those before the offset counts. An address between two matrices
                    // fails the multiple-of-64 test.
                    const uint32_t offset = command.w1 - r.base;
                    if (command.w1 >= r.base && offset < matrices_per_range * 64 && offset % 64 == 0) range = &r;
                }
                if (range != nullptr) {
                    // For example, 0x01020AC8 lies 64 bytes into the second range, so it becomes
                    // index 1 under tag 2, group 0x51420201.
                    const uint32_t group = object_matrix_group | range->tag << 8 | (command.w1 - range->base) / 64;
                    blocks.replace(at, {{group_command, group}, {matrix_settings, 0}, command, end_dl});
                    pending = true;
                } else if (pending) {
                    blocks.replace(at, {{group_command, no_group}, {closing_settings, 0}, command, end_dl});
                    pending = false;
                }
            } else {
                const uint32_t offset = command.w1 - projection_matrices;
                const bool loads = (command.w0 & 2) != 0;
                const uint32_t i = offset / 64;
                // An address below projection_matrices wraps to a huge offset, and i <
                // cameras_count turns it away. Multiplying commands, which lack the load bit, get
                // no camera either.
                const uint32_t camera = loads && offset % 64 == 0 && i < cameras_count ? camera_with_projection(rdram, i) : 0;
                if (camera != 0) {
                    const uint32_t slot = projection_slots + half * projection_half + 128 * i;
                    // Two float matrices are copied from the camera into a 128-byte slot for this
                    // half and index, so the list does not depend on the record after this point.
                    // The block loads them instead of the game's matrix, which is why it leaves
                    // out the original command.
                    copy_words(rdram, slot, camera + 0x11C, 64);
                    copy_words(rdram, slot + 64, camera + 0x15C, 64);
                    blocks.replace(at, {{group_command, projection_group | i},
                                        {projection_settings, 0},
                                        {matrix_float_command, 6},
                                        {0, physical(slot)},
                                        {matrix_float_command, 4},
                                        {0, physical(slot + 64)},
                                        end_dl});
                    projection_tagged = true;
                } else if (projection_tagged) {
                    blocks.replace(at, {{group_command, no_group}, {projection_settings, 0}, command, end_dl});
                    projection_tagged = false;
                }
            }
            // Any matrix command ends the run of object vertices, so later loads are ignored until
            // the object list is called again.
            armed = false;
            break;
        default:
            break;
        }
    }
}

// ---- The widened picture

constexpr uint32_t wide_fill_modes = 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 14 | 1u << 21;
// This is the exact complement of wide_fill_modes, whose bits are 1 to 5, 14 and 21. Of the 32
// modes, those fill the wide screen themselves and the rest are stretched by put_zoom.
constexpr uint32_t zoomed_modes = 0xFFDFBFC1;

constexpr uint32_t framebuffer_width = 320;
// The 4:3 picture is the 320 by 240 frame without 12 columns on each side and 8 rows at the top
// and bottom.
constexpr uint32_t capture_width = 296;
constexpr uint32_t capture_height = 224;

constexpr uint32_t clear_routine = 0x8007ABA4;
constexpr uint32_t frame_end_routine = 0x800FD184;

// One strip of source rows [a, b) stretched over the screen's height.
void put_zoom_strip(ListWriter& list, uint32_t framebuffer, uint32_t a, uint32_t b) {
    // Rows 8 to 232 map to 0 to 240 in quarter pixels: row 8 gives 0 and row 232 gives 960. A
    // strip's end uses the same formula as the next strip's start, so rounding leaves no gap. a
    // must be at least 8, as the subtraction is unsigned.
    const uint32_t uly = (a - 8) * 30 / 7;
    const uint32_t lry = (b - 8) * 30 / 7;
    // The texture row, in 1/32 steps, is worked back from the rounded screen edge and not from a,
    // so the picture does not jump between strips. For a = 14, uly is 25 and t is 442, or row
    // 13.8.
    const uint32_t t = 256 + uly * 112 / 15;
    // The strip loads columns 12 to 307 and draws them from 0 to 320. A row of 296 16-bit pixels
    // takes 592 bytes, so six rows use 3552 of the 4096 bytes of texture memory and a seventh
    // would not fit.
    list.put({{0xFD10013F, physical(framebuffer)},
              {0xF5109400, 0x07080200},
              load_sync,
              {0xF4030000 | a * 4, 0x074CC000 | (b - 1) * 4},
              pipe_sync,
              {0xF5109400, 0x00080200},
              {0xF2030000 | a * 4, 0x004CC000 | (b - 1) * 4},
              {0xE4500000 | lry, uly},
              {0xE1000000, 0x01800000 | t},
              {0xF1000000, 0x03B303BB}});
}

void put_zoom(uint8_t* rdram, CpuContext* ctx, ListWriter& list, uint32_t framebuffer_index) {
    // The game's modes, combiner and scissor are saved before the clear routine and the commands
    // below can change them. The pops at the end run in the opposite order.
    list.put({push_other_mode, push_combine, push_scissor});
    list.set_at(call(rdram, ctx, clear_routine, {list.at()}));
    const uint32_t framebuffer = load_u32(rdram, framebuffer_addresses + 4 * framebuffer_index);
    list.put({{0xE3000A01, 0},
              {0xE200001C, 0x0F0A4000},
              {0xFCFFFFFF, 0xFFFCF87C},
              {0xE3000C00, 0},
              {0xE3001001, 0},
              {0xE3000F00, 0},
              {0xE3000D01, 0},
              {0xE3001201, 0x2000},
              {0xE3001402, 0x0C00},
              {0xE2001E01, 0},
              {0xE3001801, 0xC0},
              wide_scissor});
    // Rows above 120 move up when stretched, so working downwards reads each row before it is
    // drawn over. This lets the picture be stretched onto the buffer it comes from. The last strip
    // is cut short, from 116 to 120.
    for (uint32_t a = 8; a < 120; a += 6) put_zoom_strip(list, framebuffer, a, std::min(a + 6, 120u));
    // Rows below 120 move down, so this half works upwards from the bottom for the same reason.
    // Row 120 itself maps to 120, which is why the halves meet there.
    for (uint32_t b = 232; b > 120; b -= 6) put_zoom_strip(list, framebuffer, std::max(b - 6, 120u) , b);
    list.put({pipe_sync, pop_scissor, pop_combine, pop_other_mode});
}

} // namespace

// ---- Frame lists

void begin_frame_display_list(uint8_t* rdram, CpuContext* ctx) {
    ListWriter list(rdram, load_u32(rdram, display_list_pointer));
    list.put({0xE0000000 | 0x545647, 0x10000064}); // enable the extended set ("TVG") as opcode 0x64
    // The start is taken after the enabling command, so tagging begins with the commands that
    // follow it.
    store_u32(rdram, saved_start, list.at());
    store_u32(rdram, display_list_pointer, call(rdram, ctx, 0x80076C08, {list.at()}));
}

void end_frame_display_list(uint8_t* rdram, CpuContext*) {
    ListWriter list(rdram, load_u32(rdram, display_list_pointer));
    list.put({{0xE9000000, 0}, end_dl});
    store_u32(rdram, display_list_pointer, list.at());
    const uint32_t start = load_u32(rdram, saved_start);
    // Tagging waits until the list is complete, since it edits commands in place. A start of zero
    // or one outside this buffer means no matching begin, and the list is left as it is.
    if (start >= load_u32(rdram, display_list_buffer) && start < list.at()) {
        tag_frame(rdram, start, list.at());
    }
    // Clearing the start keeps a second end without a new begin from tagging the same list again.
    store_u32(rdram, saved_start, 0);
}

void return_none_patch(uint8_t*, CpuContext* ctx) { vesk::set_return_u32(*ctx, 0); }

void load_with_overlays(uint8_t* rdram, CpuContext* ctx) {
    // All five arguments are read now because the calls below overwrite the argument registers.
    // load_overlays_export still receives them untouched, as it runs before the first call.
    uint32_t rom = vesk::arg_u32(rdram, *ctx, 0);
    uint32_t ram = vesk::arg_u32(rdram, *ctx, 1);
    const uint32_t size = vesk::arg_u32(rdram, *ctx, 2);
    const uint32_t a3 = vesk::arg_u32(rdram, *ctx, 3);
    const uint32_t fifth = vesk::arg_u32(rdram, *ctx, 4);
    load_overlays_export(rdram, ctx);
    // A size of 0xA50 gives two blocks of 0x400 here and leaves 0x250 for the call below. Only
    // that last part gets a3 and the fifth argument, and a size that is a multiple of 0x400 skips
    // it.
    for (uint32_t i = 0; i < size / 0x400; ++i) {
        call(rdram, ctx, 0x80076498, {rom, ram, 0x400});
        rom += 0x400;
        ram += 0x400;
    }
    if ((size & 0x3FF) != 0) {
        call(rdram, ctx, 0x80076528, {rom, ram, size & 0x3FF, a3, fifth});
    }
}

// ---- Player views

void build_player_view_quads(uint8_t* rdram, CpuContext* ctx) {
    // The factor is 1 at 4:3 and about 1.33 at 16:9.
    const float scale = aspect_ratio(rdram, ctx) / (4.0f / 3.0f);
    const int32_t count = load_s32(rdram, player_count);
    const float x_scale = load_f32(rdram, view_scale);
    const uint32_t buffer = load_u32(rdram, display_list_buffer);
    auto f = [&](uint32_t address) { return load_f32(rdram, address); };
    auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    for (int32_t p = 0; p < count; ++p) {
        const uint32_t c = cameras + camera_size * p;
        const uint32_t r = players + player_size * p;
        // Players are 0x1C0 bytes apart, while the five blocks written for one lie 0x40 apart from
        // slots - 0x100 to slots, so neighbours do not overlap.
        const uint32_t slots = buffer + 0x29C48 + 0x1C0 * p;
        store_f32(rdram, r + 0x00, f(c + 0x80) * x_scale + f(c + 0x50));
        store_f32(rdram, r + 0x08, f(c + 0x84) * x_scale + f(c + 0x58));
        // 5.688889 is 1024 / 180, which halves an angle in degrees and converts it to steps of
        // 4096 per turn: 60 becomes about 341, or 30 degrees. f12 is set just before the call
        // because the argument list carries integers only.
        vesk::set_fpr_f32(*ctx, 12, f(c + 0x94) * 5.688889f);
        const uint32_t angle = call(rdram, ctx, 0x8006A9E0, {});
        // The sine a quarter turn ahead, 0x400 steps, is the cosine, so the quotient is the
        // tangent of the half angle. The masks wrap the index at the end of the 4096-entry table.
        const float t = f(sine_table + 4 * (angle & 0xFFF)) / f(sine_table + 4 * ((angle + 0x400) & 0xFFF));
        const float h = t * (f(r + 0x10) + x_scale) * 1.2f;
        store_f32(rdram, r + 0x14, f(r + 0x5C) * h);
        // Only the width takes the aspect factor. The height stays the same at every ratio, so a
        // wider picture shows more at the sides.
        const float w = h * scale;
        store_f32(rdram, r + 0x0C, w);
        // Floats that follow integer arguments travel in integer registers, so their bits are
        // passed unchanged.
        call(rdram, ctx, 0x80136E74, {slots - 0x80, r, c, bits(t)});
        const uint32_t right = bits(w * f(c + 0x84));
        const uint32_t left = bits(-w * f(c + 0x80));
        call(rdram, ctx, 0x801374D4, {slots - 0x100, r, right, left});
        call(rdram, ctx, 0x801374D4, {slots - 0xC0, r, right, left});
        if (load_s32(rdram, fade_count) > 0) {
            const float d = (f(r + 0x40) + f(r + 0x04)) - f(c + 0x54);
            // At zero difference there is no side to choose. The continue ends this player's turn,
            // so the call controlled by player_flags is skipped as well.
            if (d == 0.0f) continue;
            // The alpha falls in a straight line with distance: 25 gives 191, and 100 or more
            // gives 0.
            const uint32_t alpha = static_cast<uint32_t>(255.0f * (1.0f - std::min(std::fabs(d) / 100.0f, 1.0f)));
            const uint32_t side = d > 0.0f ? 1 : 0;
            call(rdram, ctx, 0x80137AC4, {slots - 0x40, r, alpha, side});
            call(rdram, ctx, 0x80137AC4, {slots, r, alpha, side});
        }
        if ((load_u8(rdram, player_flags) & 1) != 0) {
            call(rdram, ctx, 0x801398D0, {static_cast<uint32_t>(p), r, c});
        }
    }
    if (count > 0 && load_u16(rdram, extra_quads) != 0) {
        call(rdram, ctx, 0x80138D80, {});
    }
}

void set_player_viewport_scissor(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t dl = vesk::arg_u32(rdram, *ctx, 0);
    const uint32_t layout = vesk::arg_u32(rdram, *ctx, 1);
    const uint32_t p = vesk::arg_u32(rdram, *ctx, 2);
    const uint32_t camera = cameras + camera_size * p;
    ListWriter list(rdram, dl);
    if (load_u32(rdram, camera + 0xE0) == 1) {
        // Edges become 12-bit quarter pixels, so 77.0 gives 308. The cast goes through a signed
        // integer because converting a negative float straight to unsigned is undefined.
        auto edge = [&](uint32_t offset) { return static_cast<uint32_t>(static_cast<int32_t>(load_f32(rdram, camera + offset) * 4.0f)) & 0xFFF; };
        list.put({{0xDC080008, 0x0102C2C8 + 16 * p},
                  {0xED000000 | edge(0xB0) << 12 | edge(0xB4), edge(0xB8) << 12 | edge(0xBC)}});
        vesk::set_return_u32(*ctx, list.at());
        return;
    }
    // The game's own routine writes its viewport and scissor first. A scissor appended below
    // follows it in the list and so takes effect over it.
    list.set_at(call(rdram, ctx, 0x8006A00C, {dl, layout, p}));
    const uint32_t mode = load_u32(rdram, game_mode);
    if (mode != 6 && mode != 17) {
        const bool mode_one = load_u32(rdram, mode_word) == 1;
        if (widened(rdram, ctx) && layout <= 2) {
            // The second word pair holds the top and bottom in quarter lines: 4 to 119 for layout
            // 1, 120 to 240 for layout 2, and 0 to 240 for layout 0.
            if (layout == 1) {
                list.put({{0x64000005, 0x01000000}, {0x00000010, 0x000001DC}});
            } else if (layout == 2) {
                list.put({{0x64000005, 0x01000000}, {0x000001E0, 0x000003C0}});
            } else if (mode_one) {
                list.put({{0x64000005, 0x01000000}, {0x00000000, 0x000003C0}});
            }
        } else if (mode_one) {
            // At 4:3, or with a layout above 2, the scissor is the fixed area from (12, 16) to
            // (308, 224).
            list.put({0xED030040, 0x004D0380});
        }
    }
    vesk::set_return_u32(*ctx, list.at());
}

// ---- Frame pictures

void capture_framebuffer_image(uint8_t* rdram, CpuContext* ctx) {
    const uint16_t flags = load_u16(rdram, capture_flags);
    if ((flags & 1) == 0) return;
    // The request bit is cleared in memory so that one request gives one capture. The local copy
    // still holds the other bits tested at the end.
    store_u16(rdram, capture_flags, flags & ~1u);
    const uint32_t index = load_u16(rdram, framebuffer_selector) == 3 ? load_u32(rdram, framebuffer_index_d)
                                                                      : load_u32(rdram, framebuffer_index_c);
    const uint32_t source = load_u32(rdram, framebuffer_addresses + 4 * index);
    const uint32_t destination = load_u32(rdram, capture_destination);
    const bool zoomed = load_u32(rdram, zoom_flags + 4 * index) == 1;
    for (uint32_t y = 0; y < capture_height; ++y) {
        // A stretched frame is sampled over its full size at pixel centres, so y = 223 reads row
        // 239 and x = 295 reads column 319. An unstretched one is cropped from (12, 8). Either way
        // the capture shows the same picture at the same size.
        const uint32_t sy = zoomed ? (15 * y + 7) / 14 : y + 8;
        for (uint32_t x = 0; x < capture_width; ++x) {
            const uint32_t sx = zoomed ? (40 * x + 20) / 37 : x + 12;
            store_u16(rdram, destination + 2 * (y * capture_width + x), load_u16(rdram, source + 2 * (sy * framebuffer_width + sx)));
        }
    }
    // 0x20600 is 296 x 224 x 2, the size of the capture in bytes. Several bits may be set, and the
    // routines then work on the same image in this order.
    if ((flags & 0x10) != 0) call(rdram, ctx, 0x8007A59C, {destination, 0x20600});
    if ((flags & 0x20) != 0) call(rdram, ctx, 0x8007ECCC, {destination, 0x20600});
    if ((flags & 0x40) != 0) call(rdram, ctx, 0x8007EFBC, {destination, load_u32(rdram, capture_argument), 0x20600});
}

void fill_screen_background(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t record = vesk::arg_u32(rdram, *ctx, 1);
    ListWriter list(rdram, vesk::arg_u32(rdram, *ctx, 0));
    list.put({0xDE000000, 0x08014888});
    if (load_u32(rdram, record) == 6) {
        list.put({0xE2001E01, 3});
    }
    // Red, green and blue are the low bytes of their words. Offset 0x2B is the low byte of the
    // big-endian word at 0x28, so alpha is taken in the same way.
    const uint32_t color = (load_u32(rdram, record + 0x1C) & 0xFF) << 24 | (load_u32(rdram, record + 0x20) & 0xFF) << 16 |
                           (load_u32(rdram, record + 0x24) & 0xFF) << 8 | load_u8(rdram, record + 0x2B);
    list.put({0xFA000000, color});
    const uint32_t mode = load_u32(rdram, game_mode) & 0x1F;
    if ((wide_fill_modes >> mode & 1) != 0 && widened(rdram, ctx)) {
        // The scissor is opened for this one rectangle, which would otherwise be clipped to the
        // area in force, and is then restored for what follows.
        list.put({push_scissor, wide_scissor, {0xF65003C0, 0}, pop_scissor});
    } else {
        list.put({0xF64D03A0, 0x00030020}); // the 4:3 area from (12, 8) to (308, 232)
    }
    vesk::set_return_u32(*ctx, list.at());
}

void draw_frame_by_mode(uint8_t* rdram, CpuContext* ctx) {
    const bool wide = widened(rdram, ctx);
    const uint32_t index = load_u16(rdram, framebuffer_selector) == 2 ? load_u32(rdram, framebuffer_index_a)
                                                                      : load_u32(rdram, framebuffer_index_b);
    const uint32_t mode = load_u32(rdram, game_mode) & 0x1F;
    ListWriter list(rdram, vesk::arg_u32(rdram, *ctx, 0));

    // With drawing held back, only the frame end is written. Unless capture bit 2 is set, the
    // function returns here and leaves the buffer's zoom flag as it was.
    if (load_u32(rdram, draw_gate) == 3 || load_u16(rdram, draw_enable) == 0) {
        list.set_at(call(rdram, ctx, frame_end_routine, {list.at()}));
        if ((load_u16(rdram, capture_flags) & 2) == 0) {
            vesk::set_return_u32(*ctx, list.at());
            return;
        }
    } else {
        if (mode != load_u32(rdram, last_mode)) {
            store_u32(rdram, last_mode, mode);
            // A new mode asks for three clears, so the next three widened frames lose what the old
            // mode left on screen. The count does not drop while the picture is 4:3.
            store_u32(rdram, clear_count, 3);
        }
        const uint32_t clears = load_u32(rdram, clear_count);
        if (wide && clears > 0) {
            store_u32(rdram, clear_count, clears - 1);
            list.put({push_other_mode, push_scissor, pipe_sync, {0xE3000A01, 0x00300000}, {0xE200001C, 0}});
            list.set_at(call(rdram, ctx, clear_routine, {list.at()}));
            // In fill mode the lower right corner is included, so 319 and 239 cover the whole
            // frame.
            list.put({{0xF7000000, 0x00010001}, wide_scissor, {0xF64FC3BC, 0}, pipe_sync, pop_scissor, pop_other_mode});
        }
        list.set_at(call(rdram, ctx, load_u32(rdram, mode_routines + 4 * mode), {list.at()}));
        list.set_at(call(rdram, ctx, frame_end_routine, {list.at()}));
    }

    const bool zoom = wide && (zoomed_modes >> mode & 1) != 0;
    if (zoom) put_zoom(rdram, ctx, list, index);
    // The flag is written in both cases, since a buffer stretched earlier would otherwise be
    // sampled wrongly by capture_framebuffer_image.
    store_u32(rdram, zoom_flags + 4 * index, zoom ? 1 : 0);
    vesk::set_return_u32(*ctx, list.at());
}

/*
 * Native routines that read their arguments from guest registers and put results back there, plus
 * two writers that append commands to the guest's display list. The writers choose their command
 * words from the game's mode word and move the list pointer past what they wrote.
 */
#include "veskiled/game_natives.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/overlays.h"
#include "veskui/window.h"
#include "zentil/graphics_config.h"

#include <algorithm>

namespace {

// Two consecutive 8-byte commands, a then b, each as its first and second word.
struct TwoCommands {
    uint32_t w0a, w1a, w0b, w1b;
};

void write_commands(uint8_t* rdram, uint64_t* dl_register, const TwoCommands& commands) {
    // Guest addresses are 32 bits wide but live sign-extended in 64-bit registers, so the pointer
    // is narrowed here and extended again after advancing.
    const uint32_t at = static_cast<uint32_t>(*dl_register);
    vesk::store_u32(rdram, at + 0x0, commands.w0a);
    vesk::store_u32(rdram, at + 0x4, commands.w1a);
    vesk::store_u32(rdram, at + 0x8, commands.w0b);
    vesk::store_u32(rdram, at + 0xC, commands.w1b);
    *dl_register = vesk::sign_extend(at + 16);
}

int32_t game_mode(const uint8_t* rdram) { return vesk::load_s32(rdram, game_mode_word_address); }

constexpr uint32_t aspect_expand = 1;

} // namespace

void write_scissor_align_command(uint8_t* rdram, uint64_t* dl_register) {
    const int32_t mode = game_mode(rdram);
    if (mode > 2) {
        return;
    }
    // Left edge from the left origin, right edge 0x30 inside the right origin.
    if (mode == 1) {
        write_commands(rdram, dl_register, {0x64000005, 0x01000000, 0x00300040, 0xFFD00380});
    } else {
        write_commands(rdram, dl_register, {0x64000005, 0x01000000, 0x00300020, 0xFFD003A0});
    }
}

// Unlike the scissor writer, this writes in every mode: kinds 1 and 2 have their own words up to
// mode 2, and everything else gets the last form.
void write_rect_align_command(uint8_t* rdram, uint64_t* dl_register, int kind) {
    if (game_mode(rdram) <= 2 && kind == 1) {
        write_commands(rdram, dl_register, {0x64000006, 0x00000000, 0x00000000, 0x00000000});
    } else if (game_mode(rdram) <= 2 && kind == 2) {
        write_commands(rdram, dl_register, {0x64000006, 0x00400400, 0xFB000000, 0xFB000000});
    } else {
        write_commands(rdram, dl_register, {0x64000006, 0x00800800, 0x00000000, 0x00000000});
    }
}

void ll_rshift_native(uint8_t*, CpuContext* ctx) {
    const int64_t value = static_cast<int64_t>(vesk::arg_u64(*ctx, 0));
    // Only the low six bits count, which keeps the shift within 0 to 63; a count of 64 shifts by
    // nothing.
    const unsigned count = static_cast<unsigned>(ctx->gpr[vesk::r_a3]) & 63;
    vesk::set_return_u64(*ctx, static_cast<uint64_t>(value >> count));
}

void cont_address_crc_native(uint8_t*, CpuContext* ctx) {
    const uint32_t address = static_cast<uint32_t>(ctx->gpr[vesk::r_a0]);
    uint32_t r = 0;
    // Feeds address bits 10 down to 0 through a 5-bit CRC. Bit 0x20 is the one just shifted out,
    // and 0x14 is the polynomial 0x15 with the incoming 1 bit already folded in.
    for (int bit = 10; bit >= 0; --bit) {
        r <<= 1;
        if ((address >> bit) & 1) {
            r = (r & 0x20) != 0 ? r ^ 0x14 : r + 1;
        } else if ((r & 0x20) != 0) {
            r ^= 0x15;
        }
    }
    // Five zero bits flush the register. Address 1 leaves r at 1 after the first loop, reaches
    // 0x20 here, becomes 0x35 and returns 0x15.
    for (int i = 0; i < 5; ++i) {
        r <<= 1;
        if ((r & 0x20) != 0) {
            r ^= 0x15;
        }
    }
    // The mask drops bits that earlier shifts pushed above the low five.
    vesk::set_return_u32(*ctx, r & 0x1F);
}

void all_interrupts_mask_native(uint8_t*, CpuContext* ctx) { vesk::set_return_u32(*ctx, 0x003FFF01); }
void stub_result_native_a(uint8_t*, CpuContext* ctx) { vesk::set_return_u32(*ctx, 0); }
void stub_result_native_b(uint8_t*, CpuContext* ctx) { vesk::set_return_u32(*ctx, 0); }

void load_overlays_export(uint8_t*, CpuContext* ctx) {
    vesk::overlays::load_overlays(static_cast<uint32_t>(ctx->gpr[vesk::r_a0]), static_cast<uint32_t>(ctx->gpr[vesk::r_a1]),
                                  static_cast<uint32_t>(ctx->gpr[vesk::r_a2]));
}

void get_aspect_ratio_export(uint8_t*, CpuContext* ctx) {
    const float requested = vesk::arg_f32(*ctx, 0);
    float ratio = requested;
    if (zentil::renderer::get_graphics_config().ar_option == aspect_expand) {
        int width = 0;
        int height = 0;
        veskui::get_window_size(&width, &height);
        // Guards the division when the window reports no height.
        if (height > 0) {
            // The picture is widened but never narrowed: a request of 1.33 becomes 1.78 in a
            // 1920x1080 window and stays 1.33 in a 1000x1000 one.
            ratio = std::max(requested, static_cast<float>(width) / static_cast<float>(height));
        }
    }
    vesk::set_return_f32(*ctx, ratio);
}

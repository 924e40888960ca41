#pragma once
// The game's own natives: display-list writers that the translation inserts into the game's
// drawing code, stand-ins for console-library routines, and the exports at fixed guest
// addresses that the patch code jumps to.
#include "vesk/cpu_context.h"

#include <cstdint>

// The game's mode word; the alignment commands are written only while it is at most 2.
constexpr uint32_t game_mode_word_address = 0x800CD000;

// Both write two commands at the guest address held in *dl_register and advance it by 16.
// The scissor writer does nothing while the mode word is above 2.
void write_scissor_align_command(uint8_t* rdram, uint64_t* dl_register);
void write_rect_align_command(uint8_t* rdram, uint64_t* dl_register, int kind);

// a0:a1 >> a3, arithmetic; the result in v0:v1.
void ll_rshift_native(uint8_t* rdram, CpuContext* ctx);
// The 5-bit checksum of the controller-pak address in a0.
void cont_address_crc_native(uint8_t* rdram, CpuContext* ctx);
void all_interrupts_mask_native(uint8_t* rdram, CpuContext* ctx);
void stub_result_native_a(uint8_t* rdram, CpuContext* ctx);
void stub_result_native_b(uint8_t* rdram, CpuContext* ctx);

// 0x8F000000: maps the code sections of ROM a0..a0+a2 to guest address a1.
void load_overlays_export(uint8_t* rdram, CpuContext* ctx);
// 0x8F000010: the aspect ratio to draw with for the one the game asks for in f12, in f0.
void get_aspect_ratio_export(uint8_t* rdram, CpuContext* ctx);

constexpr uint32_t load_overlays_export_address = 0x8F000000;
constexpr uint32_t get_aspect_ratio_export_address = 0x8F000010;

#pragma once
// The patch functions: the program's own guest functions in the form of translated code, each
// standing in for one cartridge function. They switch the renderer's extended commands on for
// every frame, tag moving geometry, matrices and projections for frame interpolation, widen
// scissors and fills with the display, zoom some modes' pictures and map code overlays.
#include "vesk/cpu_context.h"

#include <cstdint>

void begin_frame_display_list(uint8_t* rdram, CpuContext* ctx);
void end_frame_display_list(uint8_t* rdram, CpuContext* ctx);
void return_none_patch(uint8_t* rdram, CpuContext* ctx);
void load_with_overlays(uint8_t* rdram, CpuContext* ctx);
void build_player_view_quads(uint8_t* rdram, CpuContext* ctx);
void set_player_viewport_scissor(uint8_t* rdram, CpuContext* ctx);
void capture_framebuffer_image(uint8_t* rdram, CpuContext* ctx);
void fill_screen_background(uint8_t* rdram, CpuContext* ctx);
void draw_frame_by_mode(uint8_t* rdram, CpuContext* ctx);

// The game's variables and the patch data in guest memory.
namespace patch_data {

// Game variables.
constexpr uint32_t display_list_pointer = 0x800DCCF8;
constexpr uint32_t display_list_buffer = 0x800DCCF0;
constexpr uint32_t framebuffer_index_a = 0x800DCCFC; // bit 0 is also the frame parity
constexpr uint32_t framebuffer_index_b = 0x800DCD04;
constexpr uint32_t framebuffer_index_c = 0x800DCD00;
constexpr uint32_t framebuffer_index_d = 0x800DCD08;
constexpr uint32_t framebuffer_addresses = 0x800DCCD0;
constexpr uint32_t game_mode = 0x800DCE44;
constexpr uint32_t framebuffer_selector = 0x800CCFE4; // 16-bit
constexpr uint32_t mode_word = 0x800CD000;
constexpr uint32_t draw_gate = 0x800CD044;
constexpr uint32_t draw_enable = 0x80106DA0; // 16-bit
constexpr uint32_t capture_flags = 0x8010D78A; // 16-bit
constexpr uint32_t capture_destination = 0x8010D78C;
constexpr uint32_t capture_argument = 0x8010D7AC;
constexpr uint32_t mode_routines = 0x800CD0FC;
constexpr uint32_t cameras = 0x800E5220;
constexpr uint32_t camera_size = 0x1DC;
constexpr uint32_t objects = 0x802C4920;
constexpr uint32_t object_size = 0x3A8;
constexpr uint32_t last_object_pointer = 0x800E5EC4;
constexpr uint32_t player_count = 0x80142170;
constexpr uint32_t players = 0x80141FF0;
constexpr uint32_t player_size = 0x60;
constexpr uint32_t sine_table = 0x800DD230;
constexpr uint32_t view_scale = 0x801407A8;
constexpr uint32_t fade_count = 0x8014218C;
constexpr uint32_t player_flags = 0x80142189; // byte
constexpr uint32_t extra_quads = 0x80142176;  // 16-bit

// Patch data.
constexpr uint32_t identity_matrix = 0x80803D90;
constexpr uint32_t last_mode = 0x80803DD0;
constexpr uint32_t saved_start = 0x80803DE0;
constexpr uint32_t tag_blocks = 0x80803DE8;
constexpr uint32_t tag_block_half = 0x8000;
constexpr uint32_t tag_block_size = 64;
constexpr uint32_t tag_block_count = 512;
constexpr uint32_t projection_slots = 0x80813DE8;
constexpr uint32_t projection_half = 0x200;
constexpr uint32_t zoom_flags = 0x808141F0;
constexpr uint32_t clear_count = 0x808141FC;

} // namespace patch_data

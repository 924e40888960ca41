// Generated code in shape only: the game's thirteen code sections with one placeholder function
// each, the replaced function whose row names its patch function, and the patch section.
#include "veskiled/generated_code.h"
#include "veskiled/patch_functions.h"

#include "vesk/calling_convention.h"

namespace veskiled_funcs {

namespace {

// Each Row instantiates a separate function that returns its own number, so a caller can tell from
// the result which section's code was reached.
template <uint32_t Row>
void placeholder(uint8_t*, CpuContext* ctx) {
    vesk::set_return_u32(*ctx, Row);
}

// An entry holds the function, its offset from the section's start and its size in bytes. The
// replaced function below sits at 0x80067BA8 - 0x80067060 = 0xB48.
FuncEntry row_0[] = {{placeholder<0>, 0, 0x60}};
// 0x80067BA8 is replaced by begin_frame_display_list.
FuncEntry row_1[] = {{placeholder<1>, 0, 0x40}, {begin_frame_display_list, 0x80067BA8 - 0x80067060, 0x28}};
FuncEntry row_2[] = {{placeholder<2>, 0, 0x40}};
FuncEntry row_3[] = {{placeholder<3>, 0, 0x40}};
FuncEntry row_4[] = {{placeholder<4>, 0, 0x40}};
FuncEntry row_5[] = {{placeholder<5>, 0, 0x40}};
FuncEntry row_6[] = {{placeholder<6>, 0, 0x40}};
FuncEntry row_7[] = {{placeholder<7>, 0, 0x40}};
FuncEntry row_8[] = {{placeholder<8>, 0, 0x40}};
FuncEntry row_9[] = {{placeholder<9>, 0, 0x40}};
FuncEntry row_10[] = {{placeholder<10>, 0, 0x40}};
FuncEntry row_11[] = {{placeholder<11>, 0, 0x40}};
FuncEntry row_12[] = {{placeholder<12>, 0, 0x40}};

// Offsets count from the patch section's start and ascend. The last entry ends at 0x25E8 + 0x748 =
// 0x2D30, exactly the size given in patch_sections.
FuncEntry patch_funcs[] = {
    {begin_frame_display_list, 0x0, 0x58},       {end_frame_display_list, 0x58, 0x85C},
    {return_none_patch, 0x8B4, 0x8},             {load_with_overlays, 0x8BC, 0xA4},
    {build_player_view_quads, 0x1C58, 0x410},    {set_player_viewport_scissor, 0x2068, 0x234},
    {capture_framebuffer_image, 0x229C, 0x1E0},  {fill_screen_background, 0x247C, 0x16C},
    {draw_frame_by_mode, 0x25E8, 0x748},
};

} // namespace

// Several sections share a load address, such as rows 4 to 7, 10 and 11 at 0x80115DF0, so an
// address alone does not identify a section; the ROM offset in the first column does. The number
// after each function array is its length and must follow any change to it: 2 for row_1, 1 for the
// others.
CodeSection section_table[] = {
    {0x1000, 0x80067000, 0x60, row_0, 1, nullptr, 0, 0},
    {0x1060, 0x80067060, 0x70FD0, row_1, 2, nullptr, 0, 1},
    {0x72120, 0x80403010, 0x25F60, row_2, 1, nullptr, 0, 2},
    {0x98080, 0x800FC730, 0x11040, row_3, 1, nullptr, 0, 3},
    {0xA90C0, 0x80115DF0, 0x2BB10, row_4, 1, nullptr, 0, 4},
    {0xD4BD0, 0x80115DF0, 0x7980, row_5, 1, nullptr, 0, 5},
    {0xDC550, 0x80115DF0, 0x39C0, row_6, 1, nullptr, 0, 6},
    {0xDFF10, 0x80115DF0, 0x9B20, row_7, 1, nullptr, 0, 7},
    {0xE9A30, 0x801439D0, 0x7AB0, row_8, 1, nullptr, 0, 8},
    {0xF14E0, 0x801439D0, 0x15E0, row_9, 1, nullptr, 0, 9},
    {0xF2AC0, 0x80115DF0, 0x52EE0, row_10, 1, nullptr, 0, 10},
    {0x1459A0, 0x80115DF0, 0x1D0, row_11, 1, nullptr, 0, 11},
    {0x524920, 0x800FC730, 0x440, row_12, 1, nullptr, 0, 12},
};
// Written by hand, so it has to change together with the rows above.
const uint64_t num_sections = 13;

// All zeros, and 0xA4 bytes longer than the 0x2D30 the patch section covers.
const uint8_t patch_image[0x2DD4] = {};
const uint64_t patch_image_size = sizeof(patch_image);
CodeSection patch_sections[] = {{0, 0x80801000, 0x2D30, patch_funcs, 9, nullptr, 0, 2}};
const uint64_t num_patch_sections = 1;

const uint64_t rom_hash = 0x0123456789ABCDEFull;
// Just the PNG signature with no chunks after it, so it cannot be decoded as a picture.
const uint8_t thumbnail_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint64_t thumbnail_png_size = sizeof(thumbnail_png);

void entrypoint(uint8_t*, CpuContext*) {}
int32_t audio_microcode(uint8_t*, uint32_t) { return 1; }

} // namespace veskiled_funcs

#pragma once
// What the game's generated code (VeskiledFuncs) defines: the translated cartridge program, its
// section table, the patch image with its section, and the data of the game's record.
#include "vesk/rsp.h"
#include "vesk/sections.h"

#include <cstdint>

namespace veskiled_funcs {

extern CodeSection section_table[];
extern const uint64_t num_sections;
extern const uint8_t patch_image[];
extern const uint64_t patch_image_size;
extern CodeSection patch_sections[];
extern const uint64_t num_patch_sections;

extern const uint64_t rom_hash;
extern const uint8_t thumbnail_png[];
extern const uint64_t thumbnail_png_size;

// The cartridge's entry point at 0x80067000.
void entrypoint(uint8_t* rdram, CpuContext* ctx);
int32_t audio_microcode(uint8_t* rdram, uint32_t ucode_address);

} // namespace veskiled_funcs

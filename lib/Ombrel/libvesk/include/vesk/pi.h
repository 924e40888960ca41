#pragma once
// Cartridge access through the console's parallel interface: ROM reads and save-memory DMA,
// run synchronously on the guest thread that starts them.
#include "vesk/cpu_context.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// Device address regions, after masking with 0x1FFFFFFF.
constexpr uint32_t sram_base = 0x08000000;
constexpr uint32_t rom_base = 0x10000000;

// Copies ROM bytes from a cartridge address (rom_base and up) into guest memory, big-endian
// byte i to guest (ram_address + i) ^ 3. Bytes past the ROM image, or that would land outside
// guest memory, are not copied.
void do_rom_read(uint8_t* rdram, uint32_t ram_address, uint32_t cartridge_address, size_t size);

// One transfer between the cartridge and guest memory; posts 0 to mq when it is complete.
// direction 0 reads from the device, anything else writes to it.
void do_dma(uint8_t* rdram, uint32_t mq, uint32_t ram_address, uint32_t device_address, uint32_t size,
            uint32_t direction);

} // namespace vesk

// Natives of the console library's cartridge routines.
void osCartRomInit_vesk(uint8_t* rdram, CpuContext* ctx);
void osCreatePiManager_vesk(uint8_t* rdram, CpuContext* ctx);
void osEPiStartDma_vesk(uint8_t* rdram, CpuContext* ctx);
void osEPiReadIo_vesk(uint8_t* rdram, CpuContext* ctx);
[[noreturn]] void osEPiRawStartDma_vesk(uint8_t* rdram, CpuContext* ctx);

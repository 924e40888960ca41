/*
 * Carries out the guest's cartridge transfers: reads from ROM, and reads and writes of SRAM saves.
 * osEPiStartDma_vesk unpacks the request from guest memory and forms a physical address, and
 * do_dma picks ROM or save data by that address. The copy is finished before the completion
 * message is posted to the request's queue. Sizes are cut to committed guest memory.
 */
#include "vesk/pi.h"

#include "vesk/calling_convention.h"
#include "vesk/guest_memory.h"
#include "vesk/rom_store.h"
#include "vesk/saves.h"
#include "zentil/error_handling.h"
#include "zentil/message_queues.h"

#include <algorithm>
#include <cstdio>

namespace vesk {

namespace {

// Cartridge handle fields.
constexpr uint32_t handle_type = 0x4;
constexpr uint32_t handle_domain = 0x9;
constexpr uint32_t handle_base_address = 0xC;
constexpr uint32_t cartridge_base = 0xB0000000;

// I/O message fields.
constexpr uint32_t message_queue = 0x4;
constexpr uint32_t message_ram_address = 0x8;
constexpr uint32_t message_device_address = 0xC;
constexpr uint32_t message_size = 0x10;

// One past the last committed byte. The 32-bit sum must not wrap, so the committed size has to
// stay below 0x80000000.
constexpr uint32_t guest_memory_end = 0x80000000u + uint32_t(guest_committed_size);

// How many of size bytes from guest address on lie in committed guest memory.
size_t guest_span(uint32_t address, size_t size) {
    if (address < 0x80000000u || address >= guest_memory_end) {
        return 0;
    }
    // A request for 0x40 bytes that starts 0x10 bytes before the end gives 0x10.
    return std::min<size_t>(size, guest_memory_end - address);
}

[[noreturn]] void sram_not_allowed() {
    zentil::error_handling::message_box("Attempted to use SRAM saving with other save type");
    zentil::error_handling::quick_exit(__FILE__, __LINE__, "do_dma", 1);
}

void post_completion(uint32_t mq) { zentil::enqueue_external_message(mq, 0, false, zentil::MessageKind::PI); }

} // namespace

void do_rom_read(uint8_t* rdram, uint32_t ram_address, uint32_t cartridge_address, size_t size) {
    std::span<const uint8_t> rom = get_rom();
    // Unsigned, so an address below rom_base wraps to a huge offset and is dropped by the next
    // test.
    size_t offset = cartridge_address - rom_base;
    if (offset >= rom.size()) {
        return;
    }
    // Cut at the end of guest memory and at the end of the ROM, whichever comes first; guest bytes
    // beyond that are left as they were.
    size_t count = std::min(guest_span(ram_address, size), rom.size() - offset);
    copy_to_guest(rdram, ram_address, rom.data() + offset, count);
}

void do_dma(uint8_t* rdram, uint32_t mq, uint32_t ram_address, uint32_t device_address, uint32_t size,
            uint32_t direction) {
    // A nonzero direction moves data from guest memory to the cartridge side, where only SRAM
    // takes writes.
    if (direction != 0) {
        if (device_address >= rom_base) {
            zentil::error_handling::message_box("ROM DMA write unimplemented");
            zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
        }
        if (device_address < sram_base) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", device_address);
            // No completion message is posted on this path.
            return;
        }
        if (!sram_allowed()) {
            sram_not_allowed();
        }
        write_save_data(rdram, ram_address, device_address - sram_base, uint32_t(guest_span(ram_address, size)));
        post_completion(mq);
        return;
    }
    if (device_address < sram_base) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", device_address);
        return;
    }
    // From sram_base up to rom_base is save data; everything from rom_base on is ROM.
    if (device_address < rom_base) {
        if (!sram_allowed()) {
            sram_not_allowed();
        }
        read_save_data(rdram, ram_address, device_address - sram_base, uint32_t(guest_span(ram_address, size)));
    } else {
        do_rom_read(rdram, ram_address, device_address, size);
    }
    // Posted after the copy, so the data is in place when the guest receives the message.
    post_completion(mq);
}

} // namespace vesk

using namespace vesk;

void osCartRomInit_vesk(uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, cart_handle_address + handle_type, 0);
    store_u8(rdram, cart_handle_address + handle_domain, 0);
    store_u32(rdram, cart_handle_address + handle_base_address, cartridge_base);
    set_return_u32(*ctx, cart_handle_address);
}

// The DMA runs on the thread that starts it; there is no manager thread.
void osCreatePiManager_vesk(uint8_t*, CpuContext*) {}

void osEPiStartDma_vesk(uint8_t* rdram, CpuContext* ctx) {
    uint32_t handle = arg_u32(rdram, *ctx, 0);
    uint32_t message = arg_u32(rdram, *ctx, 1);
    uint32_t direction = arg_u32(rdram, *ctx, 2);
    uint32_t base = load_u32(rdram, handle + handle_base_address);
    // OR-ing in the base and masking lets the guest pass an offset or a full address: 0x1000 with
    // base 0xB0000000 becomes 0xB0001000, then 0x10001000.
    do_dma(rdram, load_u32(rdram, message + message_queue), load_u32(rdram, message + message_ram_address),
           (load_u32(rdram, message + message_device_address) | base) & 0x1FFFFFFF,
           load_u32(rdram, message + message_size), direction);
    set_return_u32(*ctx, 0);
}

void osEPiReadIo_vesk(uint8_t* rdram, CpuContext* ctx) {
    uint32_t handle = arg_u32(rdram, *ctx, 0);
    uint32_t address = (load_u32(rdram, handle + handle_base_address) | arg_u32(rdram, *ctx, 1)) & 0x1FFFFFFF;
    // Copies one 4-byte word to the guest pointer in the third argument. Below rom_base that word
    // is left unchanged, and the call still returns 0.
    if (address >= rom_base) {
        do_rom_read(rdram, arg_u32(rdram, *ctx, 2), address, 4);
    }
    set_return_u32(*ctx, 0);
}

void osEPiRawStartDma_vesk(uint8_t*, CpuContext*) {
    zentil::error_handling::message_box(
        "Stub `osEPiRawStartDma_vesk` function called!\n"
        "Most games do not call this function directly, which means a console-library routine that uses it "
        "was not identified when this game was translated.\n"
        "Please report this issue with the game and the steps that reproduce it.\n"
        "The application will now close.");
    zentil::error_handling::quick_exit(__FILE__, __LINE__, __func__, 1);
}

#pragma once
#include <cstdint>

namespace zentil {

// osVirtualToPhysical: KSEG0 and KSEG1 map directly onto physical memory; other addresses
// are returned as they are.
constexpr uint32_t virtual_to_physical(uint32_t address) {
    return address >= 0x80000000u && address <= 0xBFFFFFFFu ? address & 0x1FFFFFFFu : address;
}

} // namespace zentil

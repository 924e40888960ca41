#pragma once
// Host views of console records in guest memory.
#include "vesk/guest_memory.h"

#include <cstdint>

namespace zentil {

template <typename Record> Record* guest_record(uint8_t* rdram, uint32_t address) {
    return reinterpret_cast<Record*>(vesk::guest_pointer(rdram, address));
}

} // namespace zentil

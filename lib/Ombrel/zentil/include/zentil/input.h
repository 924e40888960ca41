#pragma once
// The console's controllers and rumble paks, served by the host's input callbacks.
#include <cstdint>

namespace zentil {

struct StickPosition {
    int8_t x;
    int8_t y;
};
// Maps a host stick position (-1..1 on each axis) onto the console stick's octagonal range.
StickPosition map_stick(float x, float y);

int32_t cont_init(uint8_t* rdram, uint32_t mq, uint32_t pattern, uint32_t status);
int32_t cont_start_read_data(uint8_t* rdram, uint32_t mq);
void cont_get_read_data(uint8_t* rdram, uint32_t pads);
int32_t motor_init(uint8_t* rdram, uint32_t mq, uint32_t pfs, int32_t channel);
int32_t motor_access(uint8_t* rdram, uint32_t pfs, int32_t on);

} // namespace zentil

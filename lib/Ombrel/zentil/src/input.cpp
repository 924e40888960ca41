/*
 * Answers the console's controller and rumble calls from the host's input callbacks, writing the
 * results into guest records at fixed byte offsets. cont_init reports the four ports and sets the
 * port count, without which cont_get_read_data writes nothing. Reading takes two steps: the start
 * call polls the host and posts the SI event, and the get call then fills the pads. motor_init
 * likewise must succeed on a pak record before motor_access will act on it.
 */
#include "zentil/input.h"

#include "callbacks_internal.h"
#include "vesk/guest_memory.h"
#include "zentil/events.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zentil {

namespace {

std::atomic<int32_t> controller_count{0};

constexpr uint8_t no_controller = 8; // errno of an empty port
constexpr uint16_t standard_controller_type = 5;
constexpr int32_t rumble_initialised = 0x08;

// Pak record fields.
constexpr uint32_t pfs_status = 0x00;
constexpr uint32_t pfs_queue = 0x04;
constexpr uint32_t pfs_channel = 0x08;
constexpr uint32_t pfs_activebank = 0x65;

// Motor results of the console library.
constexpr int32_t motor_ok = 0;
constexpr int32_t motor_no_pak = 1;
constexpr int32_t motor_no_controller = 4;
constexpr int32_t motor_not_initialised = 5;
constexpr int32_t motor_other_pak = 11;

} // namespace

StickPosition map_stick(float x, float y) {
    // Single precision throughout: the console range's 82 and 69 come out only in it.
    constexpr float pi = 3.14159265358979323846f;
    // A square corner such as (1, 1) has length 1.41 and is cut to full deflection.
    float magnitude = std::min(1.0f, std::sqrt(x * x + y * y));
    float angle = std::atan2(y, x);
    // Folds the angle into a wedge of 0 to 45 degrees from the nearest axis; the added turn makes
    // atan2's negative angles positive. -45 degrees becomes 315, then 45.
    float d = std::fmod(angle + 2 * pi, pi / 2);
    if (d > pi / 4) {
        d = pi / 2 - d;
    }
    // The sine rule gives the distance to a straight edge of an octagon: 82 at 0 degrees and about
    // 98.4 at 45, where each axis gets 69.58, cut to 69.
    float radius = 80.7239f / std::sin(pi - d - 1.3941457f) * magnitude;
    return {.x = int8_t(int(std::cos(angle) * radius)), .y = int8_t(int(std::sin(angle) * radius))};
}

int32_t cont_init(uint8_t* rdram, uint32_t, uint32_t pattern_address, uint32_t status) {
    controller_count = 4;
    uint8_t pattern = 0;
    for (int port = 0; port < 4; ++port) {
        uint32_t record = status + 4 * uint32_t(port);
        if (callbacks::input.get_connected_device_info == nullptr) {
            // Only the error byte of an empty port is written; its type and status keep their old
            // contents.
            vesk::store_u8(rdram, record + 3, no_controller);
            continue;
        }
        ConnectedDeviceInfo info = callbacks::input.get_connected_device_info(port);
        if (info.connected_device == Device::None) {
            vesk::store_u8(rdram, record + 3, no_controller);
            continue;
        }
        vesk::store_u16(rdram, record + 0, info.connected_device == Device::Controller ? standard_controller_type : 0);
        vesk::store_u8(rdram, record + 2, info.connected_pak != Pak::None ? 1 : 0);
        vesk::store_u8(rdram, record + 3, 0);
        // Ports 0 and 2 connected give 0x05.
        pattern |= uint8_t(1 << port);
    }
    vesk::store_u8(rdram, pattern_address, pattern);
    return 0;
}

int32_t cont_start_read_data(uint8_t*, uint32_t) {
    if (callbacks::input.poll_input != nullptr) {
        callbacks::input.poll_input();
    }
    send_si_message();
    return 0;
}

void cont_get_read_data(uint8_t* rdram, uint32_t pads) {
    if (callbacks::input.get_n64_input == nullptr) {
        return;
    }
    for (int port = 0; port < controller_count; ++port) {
        uint16_t buttons = 0;
        float x = 0;
        float y = 0;
        if (!callbacks::input.get_n64_input(port, &buttons, &x, &y)) {
            // The port's pad keeps its earlier contents.
            continue;
        }
        StickPosition stick = map_stick(x, y);
        uint32_t record = pads + 6 * uint32_t(port);
        vesk::store_u16(rdram, record + 0, buttons);
        vesk::store_u8(rdram, record + 2, uint8_t(stick.x));
        vesk::store_u8(rdram, record + 3, uint8_t(stick.y));
        vesk::store_u8(rdram, record + 4, 0);
    }
}

int32_t motor_init(uint8_t* rdram, uint32_t mq, uint32_t pfs, int32_t channel) {
    vesk::store_u32(rdram, pfs + pfs_queue, mq);
    vesk::store_u32(rdram, pfs + pfs_channel, uint32_t(channel));
    vesk::store_u8(rdram, pfs + pfs_activebank, 0xFF);
    // Cleared before the checks, so a failed init leaves motor_access refusing this record.
    vesk::store_u32(rdram, pfs + pfs_status, 0);
    if (callbacks::input.get_connected_device_info == nullptr) {
        return motor_no_controller;
    }
    ConnectedDeviceInfo info = callbacks::input.get_connected_device_info(channel);
    if (info.connected_device != Device::Controller) {
        return motor_no_controller;
    }
    if (info.connected_pak == Pak::None) {
        return motor_no_pak;
    }
    if (info.connected_pak != Pak::RumblePak) {
        return motor_other_pak;
    }
    vesk::store_u32(rdram, pfs + pfs_status, rumble_initialised);
    return motor_ok;
}

int32_t motor_access(uint8_t* rdram, uint32_t pfs, int32_t on) {
    if ((vesk::load_u32(rdram, pfs + pfs_status) & rumble_initialised) == 0) {
        return motor_not_initialised;
    }
    if (callbacks::input.set_rumble != nullptr) {
        // The channel is the one stored by motor_init; the pak is not checked for again.
        callbacks::input.set_rumble(int32_t(vesk::load_u32(rdram, pfs + pfs_channel)), on != 0);
    }
    return 0;
}

} // namespace zentil

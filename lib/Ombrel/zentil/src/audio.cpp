/*
 * Passes the console's audio calls on to the host's audio callbacks, each of which may be null.
 * The sample rate set last is kept in an atomic, and the remaining-length query derives its
 * deduction from it. Buffers are range-checked before the host sees them.
 */
#include "zentil/audio.h"

#include "callbacks_internal.h"
#include "guest_record.h"

#include <atomic>
#include <cstdio>

namespace zentil {

namespace {

std::atomic<uint32_t> frequency{48000};
std::atomic<bool> outside_buffer_reported{false};
constexpr float length_factor = 0.5f;
constexpr uint32_t rdram_size = 0x800000;

} // namespace

void set_default_frequency() {
    if (callbacks::audio.set_frequency != nullptr) {
        callbacks::audio.set_frequency(48000);
    }
    frequency = 48000;
}

uint32_t ai_set_frequency(uint32_t hz) {
    if (callbacks::audio.set_frequency != nullptr) {
        callbacks::audio.set_frequency(hz);
    }
    frequency = hz;
    return hz;
}

void ai_set_next_buffer(uint8_t* rdram, uint32_t address, uint32_t size) {
    uint32_t physical = address & 0x1FFFFFFF;
    // The start is checked before the size so that rdram_size - physical can't wrap below zero.
    bool playable = address >= 0x80000000 && address <= 0xBFFFFFFF && physical <= rdram_size &&
                    size <= rdram_size - physical;
    if (!playable) {
        if (!outside_buffer_reported.exchange(true)) {
            std::fprintf(stderr, "zentil: a sound buffer outside RDRAM (0x%08X, %u bytes) isn't played\n", address,
                         size);
        }
        return;
    }
    // The host is given a count of 16-bit samples, not bytes.
    if (size / 2 != 0 && callbacks::audio.queue_samples != nullptr) {
        callbacks::audio.queue_samples(guest_record<const int16_t>(rdram, 0x80000000 | physical), size / 2);
    }
}

uint32_t ai_get_length() {
    uint32_t length = 100;
    if (callbacks::audio.get_frames_remaining != nullptr) {
        length = uint32_t(4 * callbacks::audio.get_frames_remaining());
    }
    auto per_frame = uint32_t(float(frequency / 60) * (2 * length_factor));
    // At 48000 Hz the deduction is 800: 1000 frames left give 4000 - 800 = 3200, while a length of
    // 800 or less gives 0 instead of wrapping.
    return length > per_frame ? length - per_frame : 0;
}

} // namespace zentil

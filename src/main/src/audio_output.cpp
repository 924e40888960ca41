#include "veskiled/audio_output.h"

#include "veskiled/exit_error.h"

#include "veskui/config/sound_settings.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t frame_bytes = 8;       // two float32 samples
constexpr uint32_t history_samples = 8;   // the previous buffer's last four frames
constexpr uint32_t history_frames = history_samples / 2;
constexpr uint64_t decimation_step_us = 100000;
// The rates the console's audio can play: its video clock (48.6 to 49.7 MHz) divided by 132 to
// 16384. Far below them the resampler would make each sample thousands of frames.
constexpr uint32_t lowest_game_rate = 2968;
constexpr uint32_t highest_game_rate = 376186;

SDL_AudioDeviceID device = 0;
uint32_t output_rate = 48000;
uint32_t game_rate = 48000;
SDL_AudioCVT converter{};
uint32_t discarded_frames = history_frames;
float history[history_samples] = {};
std::vector<float> work;

void build_converter() {
    if (SDL_BuildAudioCVT(&converter, AUDIO_F32SYS, 2, static_cast<int>(game_rate), AUDIO_F32SYS, 2,
                          static_cast<int>(output_rate)) < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error creating SDL audio converter");
    }
    discarded_frames = output_rate * history_frames / game_rate;
}

} // namespace

void reset_audio(uint32_t rate) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 256;
    SDL_AudioSpec obtained{};
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        const std::string message = std::string("SDL error opening audio device: ") + SDL_GetError() + "\n";
        exit_error(message.c_str());
    }
    SDL_PauseAudioDevice(device, 0);
    output_rate = rate;
    // A new device starts from silence, not from the end of the last one's audio.
    std::fill(std::begin(history), std::end(history), 0.0f);
    build_converter();
}

void set_frequency(uint32_t rate) {
    if (rate < lowest_game_rate || rate > highest_game_rate) {
        std::fprintf(stderr, "The game's audio rate of %u Hz can't be played; it stays at %u Hz\n", rate, game_rate);
        return;
    }
    game_rate = rate;
    build_converter();
}

void queue_samples(const int16_t* samples, size_t count) {
    const size_t n = count + history_samples;
    const size_t needed = std::max<size_t>(n, n * static_cast<size_t>(std::max(converter.len_mult, 1)));
    if (work.size() < needed) {
        work.resize(needed, 0.0f);
    }
    std::memcpy(work.data(), history, sizeof(history));
    const float volume = static_cast<float>(veskui::config::get_main_volume() / 100.0);
    // Each guest word holds left in its upper and right in its lower half, so in host order
    // the right sample of a frame comes first.
    for (size_t i = 0; i < count; ++i) {
        const size_t swapped = (i ^ 1) < count ? i ^ 1 : i;
        work[history_samples + i] = samples[swapped] * (1.0f / 32768.0f) * volume;
    }
    std::memcpy(history, work.data() + count, sizeof(history));

    converter.buf = reinterpret_cast<Uint8*>(work.data());
    converter.len = static_cast<int>(n * sizeof(float));
    if (SDL_ConvertAudio(&converter) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error using SDL audio converter");
    }

    // Half of the converted history leads at each end, which joins consecutive buffers with a
    // fixed delay.
    float* span = work.data() + discarded_frames;
    int64_t bytes = static_cast<int64_t>(converter.len_cvt) - int64_t(discarded_frames) * frame_bytes;
    if (bytes <= 0) {
        return;
    }

    // Every further 100 ms queued keeps only every second frame of the new audio again.
    const uint64_t queued_us = uint64_t(SDL_GetQueuedAudioSize(device) / frame_bytes) * 1000000 / output_rate;
    const uint64_t k = queued_us / decimation_step_us;
    if (k != 0) {
        bytes = k >= 63 ? 0 : (bytes >> k) & ~int64_t(frame_bytes - 1);
        const int64_t frames = bytes / frame_bytes;
        for (int64_t i = 0; i < frames; ++i) {
            span[2 * i] = span[2 * (i << k)];
            span[2 * i + 1] = span[2 * (i << k) + 1];
        }
    }
    SDL_QueueAudio(device, span, static_cast<Uint32>(bytes));
}

size_t get_frames_remaining() {
    const uint64_t queued = SDL_GetQueuedAudioSize(device);
    const uint64_t at_game_rate = (2 * queued * game_rate / output_rate) / 2;
    const uint64_t sixtieth = game_rate / 60;
    if (static_cast<float>(at_game_rate) <= static_cast<float>(8 * sixtieth)) {
        return 0;
    }
    return static_cast<size_t>(static_cast<float>(at_game_rate - 8 * sixtieth) / 8.0f);
}

uint32_t audio_output_device() { return device; }

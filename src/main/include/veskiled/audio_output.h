#pragma once
// The game's audio on an SDL playback device: 16-bit stereo buffers at the game's rate, scaled
// by the main volume, resampled to the device's rate and queued, with old audio thinned out
// while too much is queued. The audio natives call it on guest threads, one at a time.
#include <cstddef>
#include <cstdint>

// Opens the default playback device at rate (float32 stereo, 256-frame buffers) and starts it
// from silence.
void reset_audio(uint32_t rate);
// The game's sample rate; rebuilds the resampler. A rate the console cannot play is ignored.
void set_frequency(uint32_t rate);
// count 16-bit samples, both channels counted, left first.
void queue_samples(const int16_t* samples, size_t count);
// Game-rate frames queued beyond eight 60ths of a second, in the game's sense of a frame.
size_t get_frames_remaining();

// The open device (0 before reset_audio).
uint32_t audio_output_device();

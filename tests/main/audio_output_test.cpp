#include "veskiled/audio_output.h"

#include "disk_sound.h"
#include "registry_state.h"
#include "vesk/config/config.h"
#include "vesk/config_path.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/sound_settings.h"

#include "test_support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stereo frame as the game means it.
struct Frame {
    int16_t left, right;
};

// The game's buffer as the audio natives hand it over: guest words in host order, so the right
// sample of each frame comes first.
std::vector<int16_t> game_buffer(const std::vector<Frame>& frames) {
    std::vector<int16_t> samples;
    for (const Frame& f : frames) {
        samples.push_back(f.right);
        samples.push_back(f.left);
    }
    return samples;
}

std::vector<Frame> ramp(int first, int count) {
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) frames.push_back({int16_t(first + i), int16_t(-(first + i))});
    return frames;
}

class AudioOutputTest : public testing::Test {
protected:
    test_support::TempDir dir;
    vesk::config::Config* sound = nullptr;

    void open(const char* driver, uint32_t game_rate) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        vesk::register_config_path(dir.path());
        sound = &veskui::config::create_sound_tab("Sound");
        veskui::config::finalize();
        reset_audio(48000);
        set_frequency(game_rate);
        // Held until played(): a device that ran between two queued buffers would put its own
        // silence between them.
        SDL_PauseAudioDevice(audio_output_device(), 1);
    }
    void TearDown() override {
        SDL_CloseAudioDevice(audio_output_device());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        veskui::config::detail::reset_registry();
    }
    void queue(const std::vector<Frame>& frames) {
        const std::vector<int16_t> samples = game_buffer(frames);
        queue_samples(samples.data(), samples.size());
    }
    // Waits until the device has played everything, closes it and reads what it wrote, without
    // the silence around the sound.
    std::vector<float> played() {
        SDL_PauseAudioDevice(audio_output_device(), 0);
        for (int i = 0; i < 500 && SDL_GetQueuedAudioSize(audio_output_device()) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SDL_CloseAudioDevice(audio_output_device());
        return game_test::read_disk_sound(dir / "out.raw");
    }
};

TEST_F(AudioOutputTest, BuffersAtTheOutputRateJoinWithoutGapOrRepeat) {
    open("disk", 48000);
    for (int call = 0; call < 4; ++call) queue(ramp(1 + 128 * call, 128));
    const std::vector<float> out = played();
    // Two frames of the last buffer wait for the next one.
    ASSERT_EQ(out.size(), 2u * (512 - 2));
    for (size_t i = 0; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], float(1 + i) / 32768.0f) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], -float(1 + i) / 32768.0f) << "frame " << i;
    }
}

TEST_F(AudioOutputTest, ResampledBuffersStayInOrder) {
    open("disk", 32000);
    for (int call = 0; call < 4; ++call) queue(ramp(1000 + 64 * call, 64));
    const std::vector<float> out = played();
    // 256 frames at 32 kHz are 384 at 48 kHz; the filter's edges and the held-back frames
    // take a few.
    EXPECT_NEAR(double(out.size() / 2), 384.0, 12.0);
    // Away from the ends the ramp goes on at two thirds of a step a frame, in both channels,
    // through every join; the resampler rings a little where buffers meet.
    const float start = out[2 * 12] * 32768.0f;
    for (size_t i = 12; i + 12 < out.size() / 2; ++i) {
        const float expected = start + float(i - 12) * 2.0f / 3.0f;
        ASSERT_NEAR(out[2 * i] * 32768.0f, expected, 48.0f) << "frame " << i;
        ASSERT_NEAR(out[2 * i + 1] * 32768.0f, -expected, 48.0f) << "frame " << i;
    }
}

TEST_F(AudioOutputTest, MainVolumeScalesAndZeroIsSilence) {
    open("disk", 48000);
    sound->set_option_value("main_volume", 50.0);
    queue(ramp(1000, 64));
    sound->set_option_value("main_volume", 0.0);
    queue(ramp(2000, 64));
    queue(ramp(3000, 64));
    const std::vector<float> out = played();
    ASSERT_EQ(out.size(), 2u * 64);
    EXPECT_EQ(out[0], 500.0f / 32768.0f);
    EXPECT_EQ(out[2 * 63], 531.5f / 32768.0f);
}

TEST_F(AudioOutputTest, QueuedAudioThinsOutEveryHundredMilliseconds) {
    open("dummy", 48000);
    struct Step {
        int frames_in;
        uint32_t frames_added;
    };
    // 4800 frames are 100 ms at 48 kHz.
    const Step steps[] = {{4800, 4800}, {400, 200}, {9600, 4800}, {400, 100}, {12800, 3200}, {8000, 2000}, {800, 100}};
    uint32_t queued = 0;
    for (const Step& step : steps) {
        queue(ramp(1, step.frames_in));
        const uint32_t now = SDL_GetQueuedAudioSize(audio_output_device()) / 8;
        EXPECT_EQ(now - queued, step.frames_added) << "after " << queued << " frames";
        queued = now;
    }
}

TEST_F(AudioOutputTest, RatesTheConsoleCannotPlayKeepTheLastOne) {
    open("dummy", 48000);
    // At 1 Hz each sample would become 48000 frames; 0 and rates past 2^31 SDL refuses.
    const uint32_t refused[] = {0, 1, 2967, 376187, 0x80000000u, 0xFFFFFFFFu};
    uint32_t queued = 0;
    for (uint32_t rate : refused) {
        testing::internal::CaptureStderr();
        EXPECT_NO_THROW(set_frequency(rate)) << rate << " Hz";
        EXPECT_NE(testing::internal::GetCapturedStderr().find("can't be played"), std::string::npos) << rate << " Hz";
        queue(ramp(1, 16));
        const uint32_t now = SDL_GetQueuedAudioSize(audio_output_device()) / 8;
        EXPECT_EQ(now - queued, 16u) << "after " << rate << " Hz";
        queued = now;
    }
    // The console's lowest and highest rates are played, resampled.
    set_frequency(2968);
    queue(ramp(1, 16));
    EXPECT_GT(SDL_GetQueuedAudioSize(audio_output_device()) / 8 - queued, 200u);
}

TEST_F(AudioOutputTest, FramesRemainingCountsBeyondEightSixtieths) {
    open("dummy", 32000);
    EXPECT_EQ(get_frames_remaining(), 0u);
    const std::vector<uint8_t> silence(48000 / 60 * 8, 0);
    SDL_QueueAudio(audio_output_device(), silence.data(), uint32_t(silence.size()));
    EXPECT_EQ(get_frames_remaining(), 0u);
    for (int i = 0; i < 9; ++i) SDL_QueueAudio(audio_output_device(), silence.data(), uint32_t(silence.size()));
    // 64000 bytes at 48 kHz count as 42666 at 32 kHz; eight 60ths of 32 kHz take 4264 of them.
    EXPECT_EQ(get_frames_remaining(), size_t((42666 - 8 * 533) / 8));
}

} // namespace

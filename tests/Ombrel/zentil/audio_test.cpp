/*
 * Drives the guest-facing sound calls and checks what arrives at a fake host that records buffers
 * and frequencies. The fixture installs the recording callbacks and sets the default frequency
 * before each test, and removes the callbacks afterwards. The tests write samples into shared
 * guest memory, make the native call, then look at the recorder or at the returned value.
 */
#include "zentil/audio.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "zentil/callbacks.h"
#include "zentil/natives.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test_cartridge::call;
using test_cartridge::result;

struct AudioHost {
    std::vector<std::vector<int16_t>> buffers;
    std::vector<uint32_t> frequencies;
    size_t frames_remaining = 0;
};
// The callbacks capture nothing and reach the recorder through this object, so SetUp has to clear
// what an earlier test left in it.
AudioHost host;

zentil::AudioCallbacks audio_callbacks() {
    // The sample range is copied into a new vector, so the record stays valid when guest memory
    // changes later.
    return {
        .queue_samples = [](const int16_t* samples, size_t count) { host.buffers.emplace_back(samples, samples + count); },
        .get_frames_remaining = [] { return host.frames_remaining; },
        .set_frequency = [](uint32_t hz) { host.frequencies.push_back(hz); },
    };
}

class AudioTest : public testing::Test {
protected:
    void SetUp() override {
        // The order matters: the default frequency is reported through the callbacks, and the
        // frequency test expects that 48000 as the first recorded entry.
        host = {};
        zentil::set_callbacks({}, audio_callbacks(), {}, {}, {}, {});
        zentil::set_default_frequency();
    }
    void TearDown() override { zentil::set_callbacks({}, {}, {}, {}, {}, {}); }

    uint8_t* rdram = test_cartridge::shared_guest_memory();
};

TEST_F(AudioTest, BuffersReachTheHostInOrderAsSamples) {
    constexpr uint32_t first = 0x80200000;
    constexpr uint32_t second = 0x80201000;
    // Samples are halfwords in guest memory: sample i at guest first + 2i.
    for (uint32_t i = 0; i < 4; ++i) {
        vesk::store_u16(rdram, first + 2 * i, uint16_t(100 + i));
        // For i = 0 to 3 this stores -1, -2, -3 and -4 as halfwords.
        vesk::store_u16(rdram, second + 2 * i, uint16_t(-int(i) - 1));
    }
    EXPECT_EQ(result(call(osAiSetNextBuffer_vesk, rdram, {first, 8})), 0u);
    call(osAiSetNextBuffer_vesk, rdram, {0xA0201000, 7}); // KSEG1 view, odd size: three samples
    ASSERT_EQ(host.buffers.size(), 2u);
    // Host order pairs each word's two halfwords, so the host sees sample pairs swapped.
    EXPECT_EQ(host.buffers[0], (std::vector<int16_t>{101, 100, 103, 102}));
    // The third host sample is -4, the guest's fourth, because the odd count takes just the first
    // half of a swapped pair.
    EXPECT_EQ(host.buffers[1], (std::vector<int16_t>{-2, -1, -4}));
}

TEST_F(AudioTest, BuffersOutsideGameMemoryAreNotPlayedAndWarnOnce) {
    testing::internal::CaptureStderr();
    call(osAiSetNextBuffer_vesk, rdram, {0x80200000, 1}); // nothing to play, no warning
    // 0x807FF000 + 0x2000 is 0x80801000, which is 0x1000 bytes past the end of the 8 MiB.
    call(osAiSetNextBuffer_vesk, rdram, {0x807FF000, 0x2000});
    call(osAiSetNextBuffer_vesk, rdram, {0x00200000, 16});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zentil: a sound buffer outside RDRAM (0x807FF000, 8192 bytes) isn't played\n");
    EXPECT_TRUE(host.buffers.empty());
    call(osAiSetNextBuffer_vesk, rdram, {0x807FF000, 0x1000}); // ends exactly at 8 MiB
    EXPECT_EQ(host.buffers.size(), 1u);
}

TEST_F(AudioTest, FrequencyAndRemainingLength) {
    EXPECT_EQ(host.frequencies, (std::vector<uint32_t>{48000}));
    host.frames_remaining = 1000;
    // 1000 frames of 4 bytes are 4000 bytes, and 48000 / 60 = 800 is taken off.
    EXPECT_EQ(result(call(osAiGetLength_vesk, rdram, {})), 3200u); // 4000 - 48000 / 60
    host.frames_remaining = 100;
    // 100 frames are 400 bytes, less than the 800 taken off, so the result stops at 0 instead of
    // wrapping around.
    EXPECT_EQ(result(call(osAiGetLength_vesk, rdram, {})), 0u);

    EXPECT_EQ(result(call(osAiSetFrequency_vesk, rdram, {32000})), 32000u);
    EXPECT_EQ(host.frequencies, (std::vector<uint32_t>{48000, 32000}));
    host.frames_remaining = 1000;
    // After the change to 32000 the deduction follows the new frequency: 32000 / 60 is 533 in
    // integer division.
    EXPECT_EQ(result(call(osAiGetLength_vesk, rdram, {})), 4000u - 533u);

    zentil::set_callbacks({}, {}, {}, {}, {}, {});
    EXPECT_EQ(result(call(osAiGetLength_vesk, rdram, {})), 0u) << "100 bytes without a host, less a frame";
}

} // namespace

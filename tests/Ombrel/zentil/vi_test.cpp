/*
 * Calls the video-interface natives with guest arguments and checks what they leave in the context
 * that the next tick will show. That context outlives each call, so the checks depend on the order
 * of the calls. No tick runs here, so the current framebuffer stays 0.
 */
#include "zentil/vi.h"

#include "test_cartridge/native_call.h"
#include "test_cartridge/shared_memory.h"
#include "zentil/natives.h"

#include <gtest/gtest.h>

namespace {

using test_cartridge::call;
using test_cartridge::result;

constexpr uint32_t mode = 0x80370000;

TEST(ViNatives, WriteTheNextContext) {
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    call(osViSetEvent_vesk, rdram, {0x80371000, 0x33, 2});
    call(osViSwapBuffer_vesk, rdram, {0x80400000});
    vesk::store_u32(rdram, mode + 0x04, 0x0000311E);
    call(osViSetMode_vesk, rdram, {mode});
    call(osViBlack_vesk, rdram, {1});

    zentil::ViContext next = zentil::vi_next_context();
    EXPECT_EQ(next.event_mq, 0x80371000u);
    EXPECT_EQ(next.event_msg, 0x33u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(next.framebuffer, 0x80400000u);
    EXPECT_EQ(next.mode, vesk::guest_pointer(rdram, mode));
    EXPECT_EQ(next.control, 0x311Eu);
    // Masked, because other bits of state may be set as well.
    EXPECT_EQ(next.state & zentil::vi_state_black, zentil::vi_state_black);
    EXPECT_EQ(result(call(osViGetNextFramebuffer_vesk, rdram, {})), 0x80400000u);
    EXPECT_EQ(result(call(osViGetCurrentFramebuffer_vesk, rdram, {})), 0u) << "shown only from the next tick";

    call(osViBlack_vesk, rdram, {0x100}); // only the low byte counts
    EXPECT_EQ(zentil::vi_next_context().state & zentil::vi_state_black, 0u);
}

TEST(ViNatives, SpecialFeaturesChangeTheControlWord) {
    uint8_t* rdram = test_cartridge::shared_guest_memory();
    vesk::store_u32(rdram, mode + 0x04, 0x0000321E); // anti-aliasing bits 0x200
    call(osViSetMode_vesk, rdram, {mode});
    struct Step {
        uint32_t features;
        uint32_t control;
    };
    // The mode is set once, so each row starts from the control word the row before it left. Gamma
    // off clears 0x08 (0x321E to 0x3216), gamma dither and divot off together clear 0x14 (to
    // 0x3202), and the dither filter swaps 0x200 for 0x10000 (to 0x13002).
    const Step steps[] = {
        {0x01, 0x321E},        // gamma on (already)
        {0x02, 0x3216},        // gamma off
        {0x04 | 0x10, 0x3216}, // gamma dither and divot on (already)
        {0x08 | 0x20, 0x3202}, // both off
        {0x40, 0x13002},       // dither filter on: anti-aliasing bits cleared
        {0x80, 0x3202},        // dither filter off: the mode's anti-aliasing bits back
        {0x01 | 0x02, 0x3202}, // on then off
    };
    for (Step step : steps) {
        SCOPED_TRACE(step.features);
        call(osViSetSpecialFeatures_vesk, rdram, {step.features});
        EXPECT_EQ(zentil::vi_next_context().control, step.control);
    }
}

} // namespace

// Decoding of the video-interface registers and the frame-rate estimate of the VI history.

#include "tolvo/video_interface.h"

#include <gtest/gtest.h>

namespace {

using Tolvo::VI;

// NTSC 320 x 240, 16-bit, non-interlaced.
VI ntsc320() {
    VI vi;
    vi.status = 2;
    // One line of 320 two-byte pixels is 640 bytes, so the origin points one line into a buffer at
    // 0x100000.
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    // The start sits in the high half and the end in the low half: 748 - 108 = 640 screen pixels.
    // An x_scale of 0x200 is half of 0x400, which stands for 1.0, so 320 buffer pixels are shown.
    vi.h_start = (108u << 16) | 748u;
    vi.v_start = (37u << 16) | 511u;
    vi.x_scale = 0x200;
    vi.y_scale = 0x400;
    return vi;
}

TEST(VideoInterface, ViewRectangles) {
    struct Case {
        const char *name;
        uint32_t status, width, hStart, vStart, xScale, yScale;
        uint32_t expectedWidth, expectedHeight;
    };
    // The vertical span is 511 - 37 = 474 half-lines. Doubling the y scale to 0x800 gives 237 x 2
    // = 474 lines, which rounds up to 476. The last three cases show that a reversed span, a zero
    // scale or a zero width yields an empty 0 x 0 rectangle and no wrapped number.
    const Case cases[] = {
        // 474 / 2 = 237 lines, rounded up to a multiple of four.
        {"ntsc 320", 2, 320, (108u << 16) | 748u, (37u << 16) | 511u, 0x200, 0x400, 320, 240},
        // 640 pixels shown per line of a 640-wide interlaced buffer: the width stays.
        {"interlaced full width", 2 | 0x40, 640, (108u << 16) | 748u, (37u << 16) | 511u, 0x400, 0x400, 640, 240},
        // 320 shown of 640: more than 1.875 times as wide, the width halves; a half-width line
        // counts as half a line.
        {"interlaced half width", 2 | 0x40, 640, (108u << 16) | 748u, (37u << 16) | 511u, 0x200, 0x400, 320, 476},
        {"interlaced half y scale", 2 | 0x40, 640, (108u << 16) | 748u, (37u << 16) | 511u, 0x400, 0x800, 640, 476},
        {"end before start", 2, 320, (108u << 16) | 748u, (511u << 16) | 37u, 0x200, 0x400, 0, 0},
        {"no y scale", 2, 320, (108u << 16) | 748u, (37u << 16) | 511u, 0x200, 0, 0, 0},
        {"no width", 2, 0, (108u << 16) | 748u, (37u << 16) | 511u, 0x200, 0x400, 0, 0},
    };
    for (const Case &c : cases) {
        VI vi;
        vi.status = c.status;
        vi.width = c.width;
        vi.h_start = c.hStart;
        vi.v_start = c.vStart;
        vi.x_scale = c.xScale;
        vi.y_scale = c.yScale;
        const VI::Rectangle rect = vi.viewRectangle();
        EXPECT_EQ(rect.width, c.expectedWidth) << c.name;
        EXPECT_EQ(rect.height, c.expectedHeight) << c.name;
    }
}

TEST(VideoInterface, FramebufferAddressStepsBackOverTheFirstLines) {
    constexpr uint32_t A = 0x100000;
    struct Case {
        const char *name;
        uint32_t status, origin, width, vCurrent, expected;
    };
    // The step back is width times bytes per pixel: 320 x 2 = 640 for type 2 and 320 x 4 = 1280
    // for type 3. With interlacing, an odd v_current marks the field that starts a line later, so
    // two lines (1280 bytes) are taken off. An origin of 600 is smaller than one line of 640 and
    // stays as it is, since the subtraction would wrap below zero.
    const Case cases[] = {
        {"16-bit one line in", 2, A + 640, 320, 0, A},
        {"32-bit one line in", 3, A + 1280, 320, 0, A},
        {"interlaced odd field", 2 | 0x40, A + 1280, 320, 1, A},
        {"interlaced even field", 2 | 0x40, A + 640, 320, 0, A},
        {"origin below one line", 2, 600, 320, 0, 600},
        {"blank keeps origin", 0, A + 640, 320, 0, A + 640},
        {"reserved type keeps origin", 1, A + 640, 320, 0, A + 640},
    };
    for (const Case &c : cases) {
        VI vi;
        vi.status = c.status;
        vi.origin = c.origin;
        vi.width = c.width;
        vi.v_current = c.vCurrent;
        EXPECT_EQ(vi.framebufferAddress(), c.expected) << c.name;
    }
}

TEST(VideoInterface, PixelTypesAndDisplayEnable) {
    VI vi = ntsc320();
    // Indexed by the low two status bits. Type 1 has no pixel size yet still counts as an enabled
    // display, so a caller cannot use one answer in place of the other.
    const uint8_t sizes[4] = {0, 0, 2, 3};
    for (uint32_t type = 0; type < 4; type++) {
        vi.status = type;
        EXPECT_EQ(vi.imageSize(), sizes[type]) << type;
        EXPECT_EQ(vi.isDisplayEnabled(), type != 0) << type;
    }
    vi.status = 2;
    // The start half is now zero, which turns the display off even though type 2 is a valid pixel
    // type.
    vi.h_start = 748;
    EXPECT_FALSE(vi.isDisplayEnabled());
    // Bit 3 switches gamma correction on, with an exponent of 1 / 2.2.
    vi.status = 2 | 8;
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);
    vi.status = 2;
    EXPECT_FLOAT_EQ(vi.gamma(), 1.0f);
    // The high half is the offset, 0x200 / 0x400 = 0.5. The low half is the step, and the factor
    // is its inverse, 0x400 / 0x200 = 2.
    vi.x_scale = (0x200u << 16) | 0x200;
    EXPECT_FLOAT_EQ(vi.xScaleFactor(), 2.0f);
    EXPECT_FLOAT_EQ(vi.xScaleOffset(), 0.5f);
}

TEST(VideoInterface, DisplayAreaIgnoresTheOriginAndUnusedBits) {
    const VI a = ntsc320();
    VI b = a;
    // 153600 bytes is one whole 320 x 240 16-bit image, as when a game flips between buffers. The
    // area must compare equal across such a flip, while differs still has to report the change.
    b.origin += 153600;
    b.v_current = 7;
    b.x_scale |= 0xF0000000u;
    EXPECT_TRUE(a.sameDisplayArea(b));
    EXPECT_TRUE(a.differs(b));
    EXPECT_FALSE(a.differs(a));
    b.v_start = (38u << 16) | 511u;
    EXPECT_FALSE(a.sameDisplayArea(b));
}

TEST(VIHistory, FrameRateOfThreeEqualDurations) {
    struct Case {
        uint32_t durations[3];
        uint32_t estimate;
    };
    // The estimate is 60 divided by the shared duration in whole numbers, so 60 / 7 gives 8.
    // Unequal durations mean no steady rate and give 0, and durations of zero also give 0 instead
    // of a division by zero.
    const Case cases[] = {
        {{2, 2, 2}, 30}, {{3, 3, 3}, 20}, {{1, 1, 1}, 60}, {{2, 2, 3}, 0}, {{0, 0, 0}, 0}, {{7, 7, 7}, 8},
    };
    for (const Case &c : cases) {
        Tolvo::VIHistory history;
        for (uint32_t d : c.durations) history.pushFrameDuration(d);
        EXPECT_EQ(history.estimateFramerate(), c.estimate) << c.durations[0] << c.durations[1] << c.durations[2];
    }
    // Only the last three count.
    Tolvo::VIHistory history;
    // The leading 5 has to drop out of the window; if it were still compared, the estimate would
    // be 0.
    for (uint32_t d : {5u, 2u, 2u, 2u}) history.pushFrameDuration(d);
    EXPECT_EQ(history.estimateFramerate(), 30u);
}

TEST(VIHistory, CurrentIsTheNewestOfThree) {
    Tolvo::VIHistory history;
    EXPECT_EQ(history.current().vi.origin, 0u);
    for (uint32_t i = 1; i <= 4; i++) {
        VI vi;
        vi.origin = i;
        // The first push lands in entry 1, not 0, and the fourth wraps round and overwrites it.
        history.pushVI(vi, i * 10);
        EXPECT_EQ(history.current().vi.origin, i);
        EXPECT_EQ(history.current().width, i * 10);
    }
    // Entries 1, 2, 0 hold the pushes 4, 2, 3.
    EXPECT_EQ(history.entry(0).vi.origin, 3u);
    EXPECT_EQ(history.entry(1).vi.origin, 4u);
    EXPECT_EQ(history.entry(2).vi.origin, 2u);
}

} // namespace

#pragma once

// The console's video-interface registers as the runtime hands them over once per VI tick, their
// decoding, and the short history of them from which the game's frame rate is estimated.

#include <cstdint>

namespace Tolvo {

struct VI {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t v_intr = 0;
    uint32_t v_current = 0;
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;

    struct Rectangle {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t reserved[2] = {};
    };

    // 0 blank, 1 reserved, 2 16-bit, 3 32-bit.
    uint32_t pixelType() const { return status & 3; }
    bool serrate() const { return (status >> 6) & 1; }
    bool isDisplayEnabled() const;
    // The RDP pixel size code of the pixel type.
    uint8_t imageSize() const;
    // Where the framebuffer starts: the origin points one line (two on an odd interlaced field) in.
    uint32_t framebufferAddress() const;
    Rectangle viewRectangle() const;
    bool differs(const VI &other) const;
    bool sameDisplayArea(const VI &other) const;
    float xScaleFactor() const;
    float yScaleFactor() const;
    float xScaleOffset() const;
    float yScaleOffset() const;
    float gamma() const;
    // Fractions of the view rectangle the presentation turns into its viewport and scissor.
    static void viewportFractions(float (&fractions)[4]);
    static void scissorFractions(float (&fractions)[4]);
};

class VIHistory {
public:
    struct Entry {
        VI vi;
        // The view-rectangle width at the time.
        uint32_t width = 0;
    };

    void pushVI(const VI &vi, uint32_t width);
    // VI ticks one game frame stayed on screen.
    void pushFrameDuration(uint32_t ticks);
    // 60 / d when the last three durations all equal one d other than 0, else 0.
    uint32_t estimateFramerate() const;
    const Entry &current() const { return entries[entryIndex]; }
    const Entry &entry(uint32_t index) const { return entries[index % 3]; }

private:
    Entry entries[3];
    uint32_t durations[3] = {};
    uint32_t entryIndex = 0;
    uint32_t durationIndex = 0;
};

} // namespace Tolvo

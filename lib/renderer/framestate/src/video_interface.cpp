/*
 * Turns raw video register values into a framebuffer address, a visible size and scale factors,
 * and compares two register sets either in full or by display area alone. The size calculation
 * builds on the scale factors and yields an empty rectangle for unusable registers. A separate
 * history keeps the last three register sets and frame durations in rings, from which a frame rate
 * is estimated.
 */
#include "tolvo/video_interface.h"

#include <cmath>

namespace Tolvo {

bool VI::isDisplayEnabled() const { return ((h_start >> 16) & 0x3FF) != 0 && pixelType() != 0; }

uint8_t VI::imageSize() const {
    switch (pixelType()) {
    case 2:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

// Steps back from origin by one line, or by two on an odd serrated field. Width 320 with type 2
// makes a 640-byte line, so origin 0x100280 gives 0x100000. An origin smaller than the offset is
// returned unchanged instead of wrapping.
uint32_t VI::framebufferAddress() const {
    const uint32_t type = pixelType();
    if (type < 2) {
        return origin;
    }
    const uint32_t line = width << (type - 1);
    const uint32_t fields = (serrate() && (v_current & 1)) ? 2 : 1;
    const uint64_t offset = uint64_t(line) * fields;
    return origin < offset ? origin : uint32_t(origin - offset);
}

VI::Rectangle VI::viewRectangle() const {
    const uint32_t vEnd = v_start & 0x3FF;
    const uint32_t vStart = (v_start >> 16) & 0x3FF;
    if (vEnd <= vStart || width == 0) {
        return {};
    }
    uint32_t w = width;
    if (serrate()) {
        const int32_t hDiff = int32_t(h_start & 0x3FF) - int32_t((h_start >> 16) & 0x3FF);
        const float xFactor = xScaleFactor();
        // Width 640 over a span of 640 with x factor 2 gives 341.3 > 320, so the width is halved
        // to 320.
        if (float(w) / 1.875f > float(hDiff) / xFactor) {
            w = width >> 1;
        }
    }
    const float yFactor = yScaleFactor();
    const long h = lroundf(float(vEnd - vStart) / (2.0f * yFactor * (float(w) / float(width))));
    if (w == 0 || h <= 0 || !std::isfinite(yFactor)) {
        return {};
    }
    Rectangle rect;
    rect.width = w;
    // Height is rounded to a multiple of four after adding two: a span of 474 with y factor 1 at
    // full width gives h = 237, then 239 / 4 rounds to 60, hence 240.
    rect.height = uint32_t(4 * lroundf(float(h + 2) * 0.25f));
    return rect;
}

bool VI::differs(const VI &o) const {
    return status != o.status || origin != o.origin || width != o.width || v_intr != o.v_intr || v_current != o.v_current ||
           burst != o.burst || v_sync != o.v_sync || h_sync != o.h_sync || leap != o.leap || h_start != o.h_start ||
           v_start != o.v_start || v_burst != o.v_burst || x_scale != o.x_scale || y_scale != o.y_scale;
}

// Ignores origin, status and bits outside the masked fields, so switching between buffers of the
// same layout still counts as the same area.
bool VI::sameDisplayArea(const VI &o) const {
    constexpr uint32_t span = 0x03FF03FF;
    constexpr uint32_t scale = 0x0FFF0FFF;
    return width == o.width && (h_start & span) == (o.h_start & span) && (v_start & span) == (o.v_start & span) &&
           (x_scale & scale) == (o.x_scale & scale) && (y_scale & scale) == (o.y_scale & scale);
}

float VI::xScaleFactor() const { return 1024.0f / float(x_scale & 0xFFF); }
// A zero scale field gives infinity, which viewRectangle turns into an empty rectangle.
float VI::yScaleFactor() const { return 1024.0f / float(y_scale & 0xFFF); }
float VI::xScaleOffset() const { return float((x_scale >> 16) & 0xFFF) / 1024.0f; }
float VI::yScaleOffset() const { return float((y_scale >> 16) & 0xFFF) / 1024.0f; }
float VI::gamma() const { return (status & 8) ? 1.0f / 2.2f : 1.0f; }

void VI::viewportFractions(float (&fractions)[4]) {
    fractions[0] = 0.0f;
    fractions[1] = 0.0f;
    fractions[2] = 1.0f;
    fractions[3] = 1.0f;
}

void VI::scissorFractions(float (&fractions)[4]) { viewportFractions(fractions); }

void VIHistory::pushVI(const VI &vi, uint32_t width) {
    // The index moves before the write, so it names the newest entry.
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex] = {vi, width};
}

void VIHistory::pushFrameDuration(uint32_t ticks) {
    durationIndex = (durationIndex + 1) % 3;
    durations[durationIndex] = ticks;
}

// Gives a rate when the three stored durations agree and are not zero: 2, 2, 2 yields 30, while 2,
// 3, 2 yields 0.
uint32_t VIHistory::estimateFramerate() const {
    const uint32_t d = durations[0];
    if (d == 0 || durations[1] != d || durations[2] != d) {
        return 0;
    }
    return 60 / d;
}

} // namespace Tolvo

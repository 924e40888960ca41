#pragma once

// Screen rectangle in 10.2 fixed point (quarter pixels).

#include <cstdint>

namespace Tolvo {

struct FixedRect {
    int32_t ulx;
    int32_t uly;
    int32_t lrx;
    int32_t lry;

    // The null rectangle: merging anything into it gives that thing.
    FixedRect();
    FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);

    void reset();
    bool isEmpty() const { return ulx >= lrx || uly >= lry; }
    bool isNull() const { return ulx > lrx || uly > lry; }
    void merge(const FixedRect &other);
    FixedRect intersection(const FixedRect &other) const;
    bool contains(int32_t x, int32_t y) const;
    bool fullyContains(const FixedRect &other) const;
    FixedRect scaled(float xScale, float yScale) const;

    // Whole pixels; with ceil a partly covered pixel counts.
    int32_t left(bool ceil) const { return (ulx + 3 * int32_t(ceil)) >> 2; }
    int32_t top(bool ceil) const { return (uly + 3 * int32_t(ceil)) >> 2; }
    int32_t right(bool ceil) const { return (lrx + 3 * int32_t(ceil)) >> 2; }
    int32_t bottom(bool ceil) const { return (lry + 3 * int32_t(ceil)) >> 2; }
    int32_t width(bool leftCeil, bool rightCeil) const { return right(rightCeil) - left(leftCeil); }
    int32_t height(bool topCeil, bool bottomCeil) const { return bottom(bottomCeil) - top(topCeil); }

    bool operator==(const FixedRect &) const = default;
};

} // namespace Tolvo

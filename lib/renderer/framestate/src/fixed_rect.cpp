/*
 * Handles rectangles with two fractional bits per coordinate and with all four edges inclusive in
 * the point test. The empty rectangle has its corners reversed at the integer limits, so merge can
 * grow from it without a special case, and intersection returns that same form whenever nothing is
 * left.
 */
#include "tolvo/fixed_rect.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Tolvo {

FixedRect::FixedRect() {
    reset();
}

FixedRect::FixedRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

void FixedRect::reset() {
    ulx = INT32_MAX;
    uly = INT32_MAX;
    lrx = INT32_MIN;
    lry = INT32_MIN;
}

void FixedRect::merge(const FixedRect &other) {
    ulx = std::min(ulx, other.ulx);
    uly = std::min(uly, other.uly);
    lrx = std::max(lrx, other.lrx);
    lry = std::max(lry, other.lry);
}

FixedRect FixedRect::intersection(const FixedRect &other) const {
    if (isNull() || other.isNull()) {
        return FixedRect();
    }
    FixedRect result(std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx), std::min(lry, other.lry));
    return result.isNull() ? FixedRect() : result;
}

bool FixedRect::contains(int32_t x, int32_t y) const {
    return !isNull() && ulx <= x && x <= lrx && uly <= y && y <= lry;
}

bool FixedRect::fullyContains(const FixedRect &other) const {
    return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
}

// Rounds outwards to whole units so that the result covers the input: ulx 5 and lrx 9 at scale 2
// give 8 and 24.
FixedRect FixedRect::scaled(float xScale, float yScale) const {
    auto toFixed = [](float v) { return int32_t(v) << 2; };
    return FixedRect(toFixed(std::floor(float(ulx >> 2) * xScale)), toFixed(std::floor(float(uly >> 2) * yScale)),
                     toFixed(std::ceil(float((lrx + 3) >> 2) * xScale)), toFixed(std::ceil(float((lry + 3) >> 2) * yScale)));
}

} // namespace Tolvo

/*
 * Pairs world transforms and tiles of the current workload with candidates from a previous one and
 * records what later blending needs: decomposed matrices, vertex and texture-coordinate
 * differences, and start and end edges of tiles. In both matchers m and s are the current workload
 * and its results, n is the previous workload, and q holds the optional results for n, whose
 * history is carried on. matchTile refuses a tile that is already paired on either side;
 * matchWorldTransform only marks the pairing and leaves that test to its caller.
 */
#include "tolvo/interpolation_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <xxhash.h>

namespace Tolvo {

namespace {

struct VertexRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// A range runs to the next start, the last one to the end of the vertices. With starts 0, 12, 40
// and 52 vertices, transform 1 gets first 12 and count 28, transform 2 gets 40 and 12. The clamps
// turn an unknown transform or falling starts into an empty range.
VertexRange vertexRange(const Workload &w, uint32_t transform) {
    const auto &starts = w.worldTransformVertexStarts;
    const uint32_t vertices = w.vertexCount();
    const uint32_t first = std::min(transform < starts.size() ? starts[transform] : vertices, vertices);
    const uint32_t end = std::clamp(transform + 1 < starts.size() ? starts[transform + 1] : vertices, first, vertices);
    return {first, end - first};
}

template <typename T>
uint64_t hashRange(const std::vector<T> &values, size_t first, size_t count) {
    if (first + count > values.size()) {
        return 0;
    }
    return XXH3_64bits(values.data() + first, count * sizeof(T));
}

bool rangeFits(const std::vector<float> &values, uint32_t first, uint32_t count, uint32_t width) {
    return size_t(first + count) * width <= values.size();
}

void writePositionVelocities(Workload &m, const Workload &n, VertexRange a, VertexRange b) {
    // Only grows, so velocities written for other transforms survive. The caller must have checked
    // that both ranges fit and have equal counts, since a.count alone drives the loop.
    m.srcVel.resize(std::max(m.srcVel.size(), m.srcPos.size()));
    for (uint32_t k = 0; k < a.count * 3; k++) {
        m.srcVel[a.first * 3 + k] = m.srcPos[a.first * 3 + k] - n.srcPos[b.first * 3 + k];
    }
}

// r in [0, period) for period > 0.
long positiveModulo(long value, long period) {
    const long r = value % period;
    return r < 0 ? r + period : r;
}

} // namespace

// Both changes must agree with their earlier ones in sign and within a factor of 2.5: 4 after 2
// passes, 6 after 2 doesn't. A pair at rest is ignored, but two such pairs fail, and so does a
// start or a stop.
bool similarMotion(float a, float previousA, float b, float previousB) {
    bool passed = false;
    for (const auto &[x, y] : {std::pair{a, previousA}, std::pair{b, previousB}}) {
        if (x == 0.0f && y == 0.0f) {
            continue;
        }
        if (x == 0.0f || y == 0.0f || (x < 0.0f) != (y < 0.0f)) {
            return false;
        }
        const float ratio = x / y;
        if (ratio < 0.4f || ratio > 2.5f) {
            return false;
        }
        passed = true;
    }
    return passed;
}

void matchWorldTransform(Workload &m, const Workload &n, WorkloadInterpolation &s, const WorkloadInterpolation *q,
                         uint32_t i, uint32_t j, std::array<bool, 2> &flags) {
    flags = {false, false};
    TransformInterpolation &r = s.worldTransforms[i];
    if (q != nullptr && j < q->worldTransforms.size()) {
        // The history must come in first: this copy replaces the whole record, and would wipe out
        // previousIndex, matched and the new decomposition if it came after them.
        r = q->worldTransforms[j];
    }
    const float4x4 &P = n.worldTransforms[j];
    const float4x4 &M = m.worldTransforms[i];
    const MatrixGroup &g = m.transformGroups[m.worldTransformGroups[i]];
    r.checkTranslation(P, M, g.position);
    r.decompose(P, M, g.rotation, g.scale, g.skew);
    r.setPerspectiveMode(P, M, g.perspective);
    r.pushDecomposition(M, g.flag);
    r.previousIndex = j;
    r.matched = 1;
    s.usedWorldTransforms[j] = true;

    // Vertices and texture coordinates the game rewrote under this transform.
    const VertexRange a = vertexRange(m, i);
    const VertexRange b = vertexRange(n, j);
    // The matrix match stands even if the vertices can't be compared; only the velocities are
    // skipped.
    if (a.count != b.count || !rangeFits(m.srcPos, a.first, a.count, 3) || !rangeFits(n.srcPos, b.first, b.count, 3)) {
        return;
    }
    bool positionsChanged = false;
    if (g.vertices != 0 || g.textureCoordinates == 2) {
        positionsChanged = hashRange(m.srcPos, a.first * 3, a.count * 3) != hashRange(n.srcPos, b.first * 3, b.count * 3);
    }
    if (g.vertices != 0 && positionsChanged) {
        writePositionVelocities(m, n, a, b);
        flags[0] = true;
    }
    if (g.textureCoordinates != 0 && rangeFits(m.srcTc, a.first, a.count, 2) && rangeFits(n.srcTc, b.first, b.count, 2)) {
        const bool changed = hashRange(m.srcTc, a.first * 2, a.count * 2) != hashRange(n.srcTc, b.first * 2, b.count * 2);
        if (changed && a.count != 0 && !(positionsChanged && g.textureCoordinates == 2)) {
            m.srcTcVel.resize(std::max(m.srcTcVel.size(), m.srcTc.size()));
            for (uint32_t k = 0; k < a.count * 2; k++) {
                float d = m.srcTc[a.first * 2 + k] - n.srcTc[b.first * 2 + k];
                const float wrap = m.texcoordWrapPeriod[k % 2];
                // A wrap size of 0 (never set) leaves the difference as it is.
                if (wrap > 0.0f && std::fabs(d) > 0.5f * wrap) {
                    // Takes the short way round: with a wrap of 64, a jump of 60 becomes 60 - 64 =
                    // -4.
                    d -= float(std::lround(d / wrap)) * wrap;
                }
                m.srcTcVel[a.first * 2 + k] = d;
            }
        }
        flags[1] = true;
    }
    // Groups with this id that didn't ask for vertex motion still get it if no coordinate moved
    // further than the mesh's largest side. With a side of 10 a move of 3 passes, while 40 counts
    // as different geometry.
    if (g.id == 0xFFFFFFFF && a.count != 0 && g.vertices == 0) {
        float moved = 0.0f;
        float low[3], high[3];
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = high[axis] = m.srcPos[a.first * 3 + axis];
        }
        for (uint32_t k = 0; k < a.count * 3; k++) {
            const float value = m.srcPos[a.first * 3 + k];
            moved = std::max(moved, std::fabs(value - n.srcPos[b.first * 3 + k]));
            low[k % 3] = std::min(low[k % 3], value);
            high[k % 3] = std::max(high[k % 3], value);
        }
        const float extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
        if (moved > 0.0f && moved <= extent) {
            writePositionVelocities(m, n, a, b);
            flags[0] = true;
        }
    }
}

bool matchTile(const Workload &m, const Workload &n, WorkloadInterpolation &s, const WorkloadInterpolation *q, uint32_t a,
               uint32_t b) {
    if (a >= s.tiles.size() || b >= s.usedTiles.size() || s.tiles[a].interpolate || s.usedTiles[b]) {
        return false;
    }
    const RDPTile &cur = m.rdpTiles[a];
    const RDPTile &prev = n.rdpTiles[b];
    if (cur.fmt != prev.fmt || cur.siz != prev.siz || cur.stride != prev.stride || cur.masks != prev.masks ||
        cur.maskt != prev.maskt || cur.cms != prev.cms || cur.cmt != prev.cmt || cur.shifts != prev.shifts ||
        cur.shiftt != prev.shiftt) {
        return false;
    }
    TileInterpolation T = q != nullptr && b < q->tiles.size() ? q->tiles[b] : s.tiles[a];
    const float c[4] = {cur.uls, cur.ult, cur.lrs, cur.lrt};
    const float p[4] = {prev.uls, prev.ult, prev.lrs, prev.lrt};
    float d[4], period[4], mask[4];
    bool predicted[4];
    for (int k = 0; k < 4; k++) {
        d[k] = c[k] - p[k];
        mask[k] = float(k % 2 == 0 ? cur.masks : cur.maskt);
        const uint32_t clamp = k % 2 == 0 ? cur.cms : cur.cmt;
        period[k] = clamp == 0 && mask[k] != 0.0f ? mask[k] * 4.0f : 0.0f;
        predicted[k] = false;
        // Recognises a step that continues the last one across a wrap. With period 128, previous
        // edge 126 and last step 4, the expected 130 and a current 2 both reduce to 2, so the step
        // stays 4 instead of becoming -124.
        if (clamp == 0) {
            long x = std::lround(c[k]);
            long y = std::lround(p[k] + T.lastDelta[k]);
            if (period[k] != 0.0f) {
                x = positiveModulo(x, long(period[k]));
                y = positiveModulo(y, long(period[k]));
            }
            predicted[k] = x == y;
        }
    }
    float oldDelta[4];
    std::copy(std::begin(T.lastDelta), std::end(T.lastDelta), oldDelta);
    for (int k = 0; k < 4; k++) {
        if (!(predicted[k] || std::fabs(d[k]) >= 2.0f * mask[k])) {
            T.lastDelta[k] = d[k];
        }
    }
    std::copy(std::begin(c), std::end(c), T.end);
    for (int axis = 0; axis < 2; axis++) {
        const int lo = axis, hi = axis + 2;
        // A step with nothing similar before it leaves start equal to end, so a sudden jump isn't
        // blended.
        if (similarMotion(T.lastDelta[lo], oldDelta[lo], T.lastDelta[hi], oldDelta[hi])) {
            T.start[lo] = c[lo] - T.lastDelta[lo];
            T.start[hi] = c[hi] - T.lastDelta[hi];
        } else {
            T.start[lo] = c[lo];
            T.start[hi] = c[hi];
        }
    }

    bool moving[4], still[4];
    float smoothStart[4], smoothEnd[4];
    for (int k = 0; k < 4; k++) {
        // Begins a second estimate, for slow scrolling. e is the change taken the short way round,
        // so -124 with period 128 becomes 4. A step above 4 or a change of direction restarts the
        // statistics.
        float e = d[k];
        if (period[k] > 0.0f && std::fabs(d[k]) >= period[k] / 2.0f) {
            const float r = float(positiveModulo(std::lround(d[k]), long(period[k])));
            e = r <= period[k] / 2.0f ? r : r - period[k];
        }
        const bool reversal = e != 0.0f && T.deltaSum[k] != 0.0f && (e < 0.0f) != (T.deltaSum[k] < 0.0f);
        if (std::fabs(e) > 4.0f || reversal) {
            T.deltaSum[k] = T.deltaMax[k] = T.correction[k] = 0.0f;
            T.sampleCount[k] = T.movePattern[k] = 0;
        }
        if (std::fabs(e) <= 4.0f) {
            T.deltaSum[k] += e;
            T.deltaMax[k] = std::max(T.deltaMax[k], std::fabs(e));
            T.movePattern[k] = uint16_t(T.movePattern[k] * 2 + (e != 0.0f ? 1 : 0));
            T.sampleCount[k]++;
            // Halving count and sum together keeps the average while old samples fade: 32 samples
            // become 16.
            if (T.sampleCount[k] > 31) {
                T.sampleCount[k] /= 2;
                T.deltaSum[k] /= 2.0f;
            }
        }
        const uint32_t window = std::min<uint32_t>(T.sampleCount[k], 16);
        const uint32_t windowMask = window >= 16 ? 0xFFFF : (1u << window) - 1;
        const int moves = std::popcount(uint32_t(T.movePattern[k]) & windowMask);
        still[k] = d[k] == 0.0f && T.deltaSum[k] == 0.0f;
        // Needs four samples and two moves among the latest 16, so a single nudge isn't taken for
        // scrolling.
        if (moves < 2 || T.sampleCount[k] < 4 || T.deltaSum[k] == 0.0f) {
            moving[k] = false;
            T.correction[k] = 0.0f;
            smoothStart[k] = smoothEnd[k] = c[k];
            continue;
        }
        moving[k] = true;
        // Spreads uneven steps and carries the part not yet shown in correction. Take a tile that
        // moves 1 every other frame, with v = 0.5 and deltaMax = 1. The move gives estimate 1, t
        // 0.625 and correction 0.375, so the edge runs from c - 1 to c - 0.375. The idle frame
        // gives estimate 0.375, t about 0.469 and correction 0, so it runs from c - 0.375 to c,
        // starting where the last one ended.
        const float average = T.deltaSum[k] / float(T.sampleCount[k]);
        const float sign = average < 0.0f ? -1.0f : 1.0f;
        const float v = std::fabs(average);
        const float limit = 2.0f * T.deltaMax[k] + v;
        const float x = (e + T.correction[k]) * sign;
        const float estimate = x > limit ? limit : std::max(0.0f, x);
        const float t = (estimate - 0.5f * T.deltaMax[k]) * 0.25f + v;
        const float rest = estimate - std::max(0.0f, t);
        T.correction[k] = (rest > limit ? limit : std::max(0.0f, rest)) * sign;
        smoothStart[k] = c[k] - estimate * sign;
        smoothEnd[k] = c[k] - T.correction[k];
    }
    bool smoothed = false;
    for (int axis = 0; axis < 2; axis++) {
        const int lo = axis, hi = axis + 2;
        // Smoothing one edge while the other changes irregularly would stretch the tile, so such
        // an axis keeps the start and end chosen through similarMotion.
        if ((moving[lo] && moving[hi]) || (moving[lo] && still[hi]) || (still[lo] && moving[hi])) {
            T.start[lo] = smoothStart[lo];
            T.end[lo] = smoothEnd[lo];
            T.start[hi] = smoothStart[hi];
            T.end[hi] = smoothEnd[hi];
            smoothed = true;
        }
    }
    T.interpolate = 1;
    s.tiles[a] = T;
    s.usedTiles[b] = true;
    // smoothed counts too, since a leftover correction can move a tile in a frame where its
    // coordinates don't change. A false result still leaves the tile matched and used.
    return smoothed || d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f || d[3] != 0.0f;
}

} // namespace Tolvo

/*
 * Finds, for each workload of the current state, which projections, world transforms, tiles and
 * look-ats correspond to ones in the previous state, and records the differences for
 * interpolation. InterpolationState::build must run first: it sorts projections into groups that
 * share a target and camera, and resets the slots. matchPrevious then pairs workloads by position
 * and matches world transforms by explicit id, before pairing whole groups by camera similarity.
 * Inside a group pair, draw calls with equal hashes propose candidates, which are accepted
 * greedily one to one. The per-workload slots hold the results and the marks for partners already
 * taken.
 */
#include "tolvo/interpolation_state.h"

#include "tolvo/buffer_uploader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xxhash.h>

namespace Tolvo {

namespace {

// Group id that asks for automatic matching. buildMatrixIdMap leaves it out of the id map, while
// pairWorldTransforms and matchProjectionLink accept it without needing a distinct id.
constexpr uint32_t NoId = 0xFFFFFFFF;

const Projection &projectionOf(const WorkloadSlots &workloads, const ProjectionRef &ref) {
    return workloads[ref.workload].framebufferPairs[ref.pair].projections[ref.projection];
}

// Goes through two tables: the transform index selects an entry in worldTransformGroups, and that
// entry selects the group. Several transforms can therefore share one group and its id.
const MatrixGroup &worldGroup(const Workload &w, uint32_t index) {
    return w.transformGroups[w.worldTransformGroups[index]];
}

const MatrixGroup &projectionGroup(const Workload &w, uint32_t index) {
    return w.transformGroups[w.viewProjTransformGroups[index]];
}

bool finite(const float4x4 &m) {
    for (const auto &row : m.m) {
        for (float v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

// Determinant of the upper 3x3 part. scoreTransformMatch uses only its sign, which tells a
// mirrored transform from an unmirrored one.
float determinant3(const float4x4 &m) {
    const auto &a = m.m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

float rowLength(const float4x4 &m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// Multiplies a row vector by the matrix, so translation sits in row 3, and then divides by w. A
// result of (2, 4, 6) with w = 2 becomes (1, 2, 3, 1). When |w| is below 1e-6 the undivided values
// are returned, which avoids a division by almost zero.
float4 transformPoint(const float4 &p, const float4x4 &m) {
    float r[4];
    for (int j = 0; j < 4; j++) {
        r[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + p.w * m.m[3][j];
    }
    if (std::fabs(r[3]) >= 1e-6f) {
        return {r[0] / r[3], r[1] / r[3], r[2] / r[3], 1.0f};
    }
    return {r[0], r[1], r[2], r[3]};
}

// Both ends are inclusive, so minimum 4 and maximum 6 cover three transforms. The defaulted
// comparison goes field by field in declaration order, which is what the sort and unique in
// collectMatchCandidates rely on.
struct TransformRange {
    uint32_t workload, minimum, maximum;
    auto operator<=>(const TransformRange &) const = default;
};

// Covers count tiles starting at first. The automatic mark comes from bit 0 of the key's flags and
// makes pairTiles compare texture hashes.
struct TileRange {
    uint32_t workload, first, count;
    bool automatic;
};

struct Candidates {
    std::vector<TransformRange> transforms;
    std::vector<TileRange> tiles;
    std::vector<uint32_t> lookAts;
};

// Unpacks keys made by collectDrawCallKeys back into draw calls and gathers what each one may
// match. The low 10 bits index group.members, so the keys must have been collected from this same
// group. The output lists are cleared first, which lets the caller reuse them between runs.
void collectMatchCandidates(const WorkloadSlots &workloads, const TransformGroup &group, const DrawCallMatchKey *begin,
                            const DrawCallMatchKey *end, Candidates &out) {
    out.transforms.clear();
    out.tiles.clear();
    out.lookAts.clear();
    for (const DrawCallMatchKey *key = begin; key != end; key++) {
        const ProjectionRef &ref = group.members[key->bits & 0x3FF];
        const Workload &w = workloads[ref.workload];
        const DrawCall &d = projectionOf(workloads, ref).drawCalls[(key->bits >> 10) & 0xFFFFF];
        if (key->bits & (1u << 30)) {
            out.transforms.push_back({ref.workload, d.minWorldTransform, d.maxWorldTransform});
        }
        if ((key->bits & (1u << 31)) && d.rdpTileCount > 0) {
            out.tiles.push_back({ref.workload, d.rdpTileIndex, d.rdpTileCount, (key->flags & 1) != 0});
        }
        // Both bits of the mask must be set. The look-at is then read from the first vertex of the
        // draw call's first face: bit 0 of the entry says whether there is one, and the index
        // starts at bit 2. An entry of 13 (binary 1101) gives look-at 3.
        if ((d.geometryMode & 0x60000) == 0x60000 && d.faceIndicesStart < w.srcFaceIndices.size()) {
            const uint32_t vertex = w.srcFaceIndices[d.faceIndicesStart];
            if (vertex < w.srcLookAtIndices.size() && (w.srcLookAtIndices[vertex] & 1)) {
                out.lookAts.push_back(w.srcLookAtIndices[vertex] >> 2);
            }
        }
    }
    // Many draw calls can use the same transform range. Removing repeats here keeps the nested
    // loops in pairWorldTransforms from generating the same pairs over and over.
    std::sort(out.transforms.begin(), out.transforms.end());
    out.transforms.erase(std::unique(out.transforms.begin(), out.transforms.end()), out.transforms.end());
}

using IndexPair = std::pair<uint32_t, uint32_t>;

void sortUnique(std::vector<IndexPair> &pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// An entry is created only when at least one flag is set, so an empty map means there is nothing
// to upload. Flags are merged with OR because many transforms of one workload report here, and a
// later false must not erase an earlier true.
void recordVertexFlags(VertexUploadMap &map, uint32_t workload, const std::array<bool, 2> &flags) {
    if (flags[0] || flags[1]) {
        auto &entry = map[workload];
        entry[0] = entry[0] || flags[0];
        entry[1] = entry[1] || flags[1];
    }
}

// Bundles references that belong to matchPrevious and its caller, so it must not outlive that
// call. The matching code only ever raises the two flags; matchPrevious clears them beforehand.
struct MatchContext {
    WorkloadSlots &workloads;
    InterpolationState &current;
    InterpolationState &previous;
    VertexUploadMap &uploadMap;
    bool &tileFlag;
    bool &lookAtFlag;
};

// Walks both groups member by member until one projection transform can be linked, then shares
// that record with the members after it. This works because accepts only admits members whose view
// and projection matrices nearly equal those of the first.
void matchProjectionLink(MatchContext &ctx, WorkloadInterpolation &s, const WorkloadInterpolation *q,
                         const TransformGroup &G, const TransformGroup &H) {
    const Workload &m = ctx.workloads[G.members[0].workload];
    const Workload &n = ctx.workloads[H.members[0].workload];
    int64_t link = -1;
    size_t linkMember = 0;
    for (size_t k = 0; link < 0 && k < G.members.size() && k < H.members.size(); k++) {
        linkMember = k;
        const uint32_t t = projectionOf(ctx.workloads, G.members[k]).transformIndex;
        const uint32_t tp = projectionOf(ctx.workloads, H.members[k]).transformIndex;
        TransformInterpolation &r = s.projectionTransforms[t];
        // An earlier group pair has already filled in this transform, so its record becomes the
        // link and is not computed a second time.
        if (r.matched) {
            link = t;
            break;
        }
        // Taken by value on purpose: the automatic case below overwrites the modes, and that must
        // not reach the workload's own group.
        MatrixGroup modes = projectionGroup(m, t);
        bool match = false;
        // An explicit id needs the same id on the previous side. NoId matches whatever stands at
        // the same position and turns on all four modes, while id 0 never matches.
        if (modes.id != 0 && modes.id != NoId) {
            match = projectionGroup(n, tp).id == modes.id;
        } else if (modes.id == NoId) {
            match = true;
            modes.position = modes.rotation = modes.scale = modes.skew = 1;
            modes.flag = 0;
        }
        if (!match) {
            r = TransformInterpolation();
            continue;
        }
        // Starts from the record the previous state held for the partner, so the calls below
        // continue from its values. Without one, they work on the entry as it stands.
        if (q != nullptr && tp < q->projectionTransforms.size()) {
            r = q->projectionTransforms[tp];
        }
        r.checkTranslation(n.viewTransforms[tp], m.viewTransforms[t], modes.position);
        r.decompose(n.viewTransforms[tp], m.viewTransforms[t], modes.rotation, modes.scale, modes.skew);
        r.pushDecomposition(m.viewTransforms[t], modes.flag);
        r.previousIndex = tp;
        r.matched = 1;
        link = t;
    }
    if (link < 0) {
        return;
    }
    // Copied by value because the loop writes into the same vector. With four members and the link
    // found at member 1, members 2 and 3 receive the record, while member 0 is not written here
    // because it failed to match.
    const TransformInterpolation linked = s.projectionTransforms[link];
    for (size_t later = linkMember + 1; later < G.members.size(); later++) {
        s.projectionTransforms[projectionOf(ctx.workloads, G.members[later]).transformIndex] = linked;
    }
}

// The draw-call keys of every member of the group, sorted by hash.
void collectGroupKeys(const WorkloadSlots &workloads, const TransformGroup &group, std::vector<DrawCallMatchKey> &keys) {
    keys.clear();
    for (size_t i = 0; i < group.members.size(); i++) {
        collectDrawCallKeys(uint32_t(i), workloads[group.members[i].workload], projectionOf(workloads, group.members[i]), keys);
    }
    // pairCandidates needs this order for its binary searches. The stable sort keeps keys of equal
    // hash in member and draw call order, so results do not vary between runs.
    std::stable_sort(keys.begin(), keys.end(), [](const DrawCallMatchKey &x, const DrawCallMatchKey &y) { return x.hash < y.hash; });
}

// What two draw calls of one hash may pair: world transforms of equally long ranges whose groups
// agree, tiles of equally long ranges (automatic ones only with the same texture), and look-ats.
struct CandidatePairs {
    std::vector<IndexPair> world, tiles, lookAts;
};

void pairWorldTransforms(const Workload &m, const Workload &n, const Candidates &cur, const Candidates &prev,
                         std::vector<IndexPair> &pairs) {
    for (const TransformRange &a : cur.transforms) {
        for (const TransformRange &b : prev.transforms) {
            // Inverted ranges are skipped before the lengths are compared, since the unsigned
            // subtraction would wrap around to a huge count.
            if (a.maximum < a.minimum || b.maximum < b.minimum || a.maximum - a.minimum != b.maximum - b.minimum) {
                continue;
            }
            // Pairs the ranges position by position: 4..6 against 10..12 offers (4,10), (5,11) and
            // (6,12).
            for (uint32_t k = 0; k <= a.maximum - a.minimum; k++) {
                const MatrixGroup &ga = worldGroup(m, a.minimum + k);
                const MatrixGroup &gb = worldGroup(n, b.minimum + k);
                // Equal ids alone are not enough. The pair must be automatic (NoId) or carry a
                // non-zero id with order 1; ids with order 0 were already handled through the id
                // map in matchPrevious.
                if (ga.id == gb.id && (ga.id == NoId || (ga.id != 0 && ga.order == 1))) {
                    pairs.emplace_back(a.minimum + k, b.minimum + k);
                }
            }
        }
    }
}

void pairTiles(const Workload &m, const Workload &n, const Candidates &cur, const Candidates &prev,
               std::vector<IndexPair> &pairs) {
    for (const TileRange &a : cur.tiles) {
        for (const TileRange &b : prev.tiles) {
            if (a.count != b.count) {
                continue;
            }
            for (uint32_t k = 0; k < a.count; k++) {
                const uint32_t ta = a.first + k, tb = b.first + k;
                if (ta >= m.rdpTiles.size() || tb >= n.rdpTiles.size()) {
                    continue;
                }
                // A tile without a drawCallTiles entry counts as hash 0, so two such tiles still
                // compare equal. The hashes matter only when both sides are automatic; otherwise
                // position in the range decides.
                const uint64_t ha = ta < m.drawCallTiles.size() ? m.drawCallTiles[ta].textureHash : 0;
                const uint64_t hb = tb < n.drawCallTiles.size() ? n.drawCallTiles[tb].textureHash : 0;
                if (a.automatic && b.automatic && ha != hb) {
                    continue;
                }
                pairs.emplace_back(ta, tb);
            }
        }
    }
}

// Every run of one hash in the current keys against the previous keys of that hash.
void pairCandidates(const MatchContext &ctx, const TransformGroup &G, const TransformGroup &H,
                    const std::vector<DrawCallMatchKey> &currentKeys, const std::vector<DrawCallMatchKey> &previousKeys,
                    CandidatePairs &pairs) {
    const Workload &m = ctx.workloads[G.members[0].workload];
    const Workload &n = ctx.workloads[H.members[0].workload];
    const auto byHash = [](const DrawCallMatchKey &a, const DrawCallMatchKey &b) { return a.hash < b.hash; };
    // Scratch lists kept per thread so that their storage is reused from one call to the next.
    // collectMatchCandidates clears them on every use.
    thread_local Candidates cur, prev;
    pairs.world.clear();
    pairs.tiles.clear();
    pairs.lookAts.clear();
    for (auto run = currentKeys.begin(); run != currentKeys.end();) {
        // Finds the end of the run of keys that share this hash, so each hash is handled once with
        // all its draw calls together. Both key lists must be sorted by hash for this search and
        // the next.
        const auto runEnd = std::upper_bound(run, currentKeys.end(), *run, byHash);
        const auto [pBegin, pEnd] = std::equal_range(previousKeys.begin(), previousKeys.end(), *run, byHash);
        if (pBegin != pEnd) {
            // The end pointer is computed as an offset from the first key, because runEnd may be
            // the end iterator, which must not be dereferenced.
            collectMatchCandidates(ctx.workloads, G, &*run, &*run + (runEnd - run), cur);
            collectMatchCandidates(ctx.workloads, H, &*pBegin, &*pBegin + (pEnd - pBegin), prev);
            pairWorldTransforms(m, n, cur, prev, pairs.world);
            pairTiles(m, n, cur, prev, pairs.tiles);
            for (uint32_t a : cur.lookAts) {
                for (uint32_t b : prev.lookAts) {
                    pairs.lookAts.emplace_back(a, b);
                }
            }
        }
        run = runEnd;
    }
    // Different hashes can propose the same pair, so repeats are removed across all runs. The sort
    // also fixes the order in which tiles and look-ats are tried, and the order of equally scored
    // world pairs.
    sortUnique(pairs.world);
    sortUnique(pairs.tiles);
    sortUnique(pairs.lookAts);
}

// The world-transform pairs by score, best first; each transform takes its best free partner.
void matchWorldPairs(MatchContext &ctx, WorkloadInterpolation &s, const WorkloadInterpolation *q, const TransformGroup &G,
                     const TransformGroup &H, const std::vector<IndexPair> &worldPairs) {
    const uint32_t mIndex = G.members[0].workload;
    Workload &m = ctx.workloads[mIndex];
    const Workload &n = ctx.workloads[H.members[0].workload];
    const float4x4 &V = m.viewProjTransforms[projectionOf(ctx.workloads, G.members[0]).transformIndex];
    const float4x4 &Vp = n.viewProjTransforms[projectionOf(ctx.workloads, H.members[0]).transformIndex];
    struct Scored {
        uint32_t a, b;
        float total;
    };
    thread_local std::vector<Scored> scored;
    scored.clear();
    for (const auto &[a, b] : worldPairs) {
        // The previous state's record for b, if there is one, lets the score predict where b
        // should have moved. A null record means no movement is assumed.
        const TransformInterpolation *record = q != nullptr && b < q->worldTransforms.size() ? &q->worldTransforms[b] : nullptr;
        const TransformMatchScore score = scoreTransformMatch(m.worldTransforms[a], V, n.worldTransforms[b], Vp, record);
        if (!score.valid) {
            continue;
        }
        float total = 0.0f;
        for (float distance : {score.worldDistance, score.rotationDifference, score.screenDistance, score.scaleDifference}) {
            // Leaves out distances that were never computed, and also NaN, since every comparison
            // with NaN is false. A zero-length matrix row makes the rotation term NaN, and a NaN
            // total would break the ordering the sort needs.
            if (distance < FLT_MAX) {
                total += distance;
            }
        }
        scored.push_back({a, b, total});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &x, const Scored &y) { return x.total < y.total; });
    for (const Scored &c : scored) {
        // Checked again for every entry, because an earlier, better pair or the id pass in
        // matchPrevious may have claimed either side. The marks are not set in this loop; it
        // relies on matchWorldTransform for that.
        if (!s.worldTransforms[c.a].matched && !s.usedWorldTransforms[c.b]) {
            std::array<bool, 2> flags{};
            matchWorldTransform(m, n, s, q, c.a, c.b, flags);
            recordVertexFlags(ctx.uploadMap, mIndex, flags);
        }
    }
}

// Takes pairs in index order without scoring: the first free previous look-at wins. The
// interpolate field doubles as the mark that the current look-at is taken. The deltas are current
// minus previous, so x going from 0.2 to 0.5 stores 0.3.
void matchLookAtPairs(MatchContext &ctx, WorkloadInterpolation &s, const WorkloadInterpolation *q, const Workload &m,
                      const Workload &n, const std::vector<IndexPair> &lookAtPairs) {
    for (const auto &[a, b] : lookAtPairs) {
        if (a >= s.lookAts.size() || b >= n.rspLookAts.size() || s.lookAts[a].interpolate || s.usedLookAts[b]) {
            continue;
        }
        LookAtInterpolation record = q != nullptr && b < q->lookAts.size() ? q->lookAts[b] : s.lookAts[a];
        const RSPLookAt &c = m.rspLookAts[a];
        const RSPLookAt &p = n.rspLookAts[b];
        record.interpolate = 1;
        record.delta0 = {c.x[0] - p.x[0], c.x[1] - p.x[1], c.x[2] - p.x[2], 0.0f};
        record.delta1 = {c.y[0] - p.y[0], c.y[1] - p.y[1], c.y[2] - p.y[2], 0.0f};
        s.lookAts[a] = record;
        s.usedLookAts[b] = true;
        ctx.lookAtFlag = true;
    }
}

// Matches everything two paired groups contain, with the first member of each group choosing the
// workloads and slots. It does nothing when the current workload was given no predecessor by
// matchPrevious.
void matchTransformGroupPair(MatchContext &ctx, const TransformGroup &G, const TransformGroup &H) {
    if (G.members.empty() || H.members.empty()) {
        return;
    }
    const uint32_t mIndex = G.members[0].workload;
    const uint32_t nIndex = H.members[0].workload;
    WorkloadInterpolation &s = ctx.current.slots[mIndex];
    if (!s.hasPrevious) {
        return;
    }
    // Earlier records are usable only if the previous state was itself matched and this slot had a
    // predecessor. Otherwise q is null and matching starts without any history.
    const WorkloadInterpolation *q =
        ctx.previous.matched && ctx.previous.slots[nIndex].hasPrevious ? &ctx.previous.slots[nIndex] : nullptr;
    Workload &m = ctx.workloads[mIndex];
    const Workload &n = ctx.workloads[nIndex];

    matchProjectionLink(ctx, s, q, G, H);
    thread_local std::vector<DrawCallMatchKey> currentKeys, previousKeys;
    collectGroupKeys(ctx.workloads, G, currentKeys);
    collectGroupKeys(ctx.workloads, H, previousKeys);
    thread_local CandidatePairs pairs;
    pairCandidates(ctx, G, H, currentKeys, previousKeys, pairs);
    matchWorldPairs(ctx, s, q, G, H, pairs.world);
    for (const auto &[a, b] : pairs.tiles) {
        if (matchTile(m, n, s, q, a, b)) {
            ctx.tileFlag = true;
        }
    }
    matchLookAtPairs(ctx, s, q, m, n, pairs.lookAts);
}

// Scores every current group against every previous one by view and projection difference, then
// accepts pairs from the lowest score up. Each group is used at most once, so surplus groups on
// either side stay unmatched.
void matchTransformGroups(MatchContext &ctx, const std::vector<TransformGroup> &current, const std::vector<TransformGroup> &previous) {
    struct Candidate {
        uint32_t i, j;
        float score;
    };
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    for (uint32_t i = 0; i < current.size(); i++) {
        for (uint32_t j = 0; j < previous.size(); j++) {
            // Groups with finite matrices are never paired with groups that have non-finite ones.
            if (current[i].members.empty() || previous[j].members.empty() ||
                current[i].isFinite(ctx.workloads) != previous[j].isFinite(ctx.workloads)) {
                continue;
            }
            const ProjectionRef &a = current[i].members[0];
            const ProjectionRef &b = previous[j].members[0];
            const uint32_t ta = projectionOf(ctx.workloads, a).transformIndex;
            const uint32_t tb = projectionOf(ctx.workloads, b).transformIndex;
            const Workload &wa = ctx.workloads[a.workload];
            const Workload &wb = ctx.workloads[b.workload];
            float score = Math::matrixDifference(wa.viewTransforms[ta], wb.viewTransforms[tb]) +
                          Math::matrixDifference(wa.projTransforms[ta], wb.projTransforms[tb]);
            // Written as a negated comparison so that NaN is caught along with infinity. Such
            // pairs sort last but remain available if nothing better is left, and the sort never
            // sees a NaN.
            if (!(std::fabs(score) <= FLT_MAX)) {
                score = FLT_MAX;
            }
            candidates.push_back({i, j, score});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &x, const Candidate &y) { return x.score < y.score; });
    std::vector<bool> currentTaken(current.size()), previousTaken(previous.size());
    for (const Candidate &c : candidates) {
        if (!currentTaken[c.i] && !previousTaken[c.j]) {
            currentTaken[c.i] = previousTaken[c.j] = true;
            matchTransformGroupPair(ctx, current[c.i], previous[c.j]);
        }
    }
}

// Uploads the velocity arrays of the workloads noted in the map: flag 0 selects srcVel and flag 1
// selects srcTcVel. Each array goes up whole, as single floats of 4 bytes. The output flag becomes
// true only if something was submitted.
void submitVertexUploads(RenderWorker *worker, WorkloadSlots &workloads, const VertexUploadMap &map, BufferUploader *uploader,
                         bool &vertexFlag) {
    vertexFlag = false;
    if (map.empty() || uploader == nullptr) {
        return;
    }
    std::vector<BufferUploader::Upload> uploads;
    for (const auto &[index, flags] : map) {
        Workload &w = workloads[index];
        if (flags[0]) {
            uploads.push_back({.data = w.srcVel.data(), .begin = 0, .end = w.srcVel.size(), .stride = 4,
                               .bufferFlags = drenn::RenderBufferFlag::FORMATTED, .formats = {drenn::RenderFormat::R32_FLOAT},
                               .bufferPair = &w.drawDataBuffers[Workload::SrcVel]});
        }
        if (flags[1]) {
            uploads.push_back({.data = w.srcTcVel.data(), .begin = 0, .end = w.srcTcVel.size(), .stride = 4,
                               .bufferFlags = drenn::RenderBufferFlag::FORMATTED, .formats = {drenn::RenderFormat::R32_FLOAT},
                               .bufferPair = &w.drawDataBuffers[Workload::SrcTcVel]});
        }
    }
    uploader->submit(worker, uploads);
    vertexFlag = true;
}

} // namespace

// Compares the candidate with the first member only, so small differences cannot add up from
// member to member. The group must not be empty.
bool TransformGroup::accepts(const WorkloadSlots &workloads, const ProjectionRef &c) const {
    const ProjectionRef &f = members[0];
    const Workload &fw = workloads[f.workload];
    const Workload &cw = workloads[c.workload];
    // Projections of the same framebuffer pair share their target by definition, so the target is
    // compared only across pairs. Depth addresses count only when both pairs use depth; a pair
    // without depth can join one that has it.
    if (f.workload != c.workload || f.pair != c.pair) {
        const FramebufferPair &fp = fw.framebufferPairs[f.pair];
        const FramebufferPair &cp = cw.framebufferPairs[c.pair];
        const bool fDepth = fp.depthRead || fp.depthWrite;
        const bool cDepth = cp.depthRead || cp.depthWrite;
        if (fDepth && cDepth && fp.depthAddress != cp.depthAddress) {
            return false;
        }
        if (fp.colorAddress != cp.colorAddress || fp.colorFormat != cp.colorFormat || fp.colorSiz != cp.colorSiz ||
            fp.colorWidth != cp.colorWidth) {
            return false;
        }
    }
    const uint32_t ft = projectionOf(workloads, f).transformIndex;
    const uint32_t ct = projectionOf(workloads, c).transformIndex;
    return Math::matrixDifference(fw.viewTransforms[ft], cw.viewTransforms[ct]) <= 1e-6f &&
           Math::matrixDifference(fw.projTransforms[ft], cw.projTransforms[ct]) <= 1e-6f;
}

bool TransformGroup::isFinite(const WorkloadSlots &workloads) const {
    const ProjectionRef &f = members[0];
    const uint32_t t = projectionOf(workloads, f).transformIndex;
    const Workload &w = workloads[f.workload];
    return finite(w.viewTransforms[t]) && finite(w.projTransforms[t]);
}

// Prepares this state for a new list of workloads, discarding earlier groups and results.
// Projections of types other than 1 and 2 are ignored, and the two types are kept in separate
// lists so that matchPrevious never pairs one with the other.
void InterpolationState::build(WorkloadSlots &workloads, const uint32_t *indices, uint32_t count) {
    matched = 0;
    typeOneGroups.clear();
    typeTwoGroups.clear();
    workloadIndices.assign(indices, indices + count);
    for (uint32_t w : workloadIndices) {
        Workload &workload = workloads[w];
        for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
            const FramebufferPair &pair = workload.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const uint32_t type = pair.projections[j].type;
                if (type != 1 && type != 2) {
                    continue;
                }
                std::vector<TransformGroup> &groups = type == 1 ? typeOneGroups : typeTwoGroups;
                const ProjectionRef ref{w, p, j};
                // The first group that accepts the projection gets it; if none does, the
                // projection starts a new group and becomes the member later candidates are
                // compared with.
                auto group = std::find_if(groups.begin(), groups.end(), [&](const TransformGroup &g) { return g.accepts(workloads, ref); });
                if (group == groups.end()) {
                    groups.push_back({{ref}});
                } else {
                    group->members.push_back(ref);
                }
            }
        }
    }
    scene = PresetScene();
    for (const TransformGroup &group : typeOneGroups) {
        for (const ProjectionRef &member : group.members) {
            Workload &workload = workloads[member.workload];
            Projection &projection = workload.framebufferPairs[member.pair].projections[member.projection];
            for (const SceneLight &light : workload.sceneLights) {
                projection.addLight(light);
            }
        }
    }
    // One slot for each possible workload index, not for each entry in workloadIndices, because
    // the matching code looks slots up by the workload's own index.
    slots.assign(SlotRing::SlotCount, WorkloadInterpolation());
}

bool InterpolationState::hasCameraOverride(const WorkloadSlots &workloads) const {
    return std::any_of(workloadIndices.begin(), workloadIndices.end(), [&](uint32_t w) { return workloads[w].debuggerCamera.enabled; });
}

// Sorts a workload's transforms by how they may be matched. Only non-zero ids with order 0 enter
// the map, and emplace keeps the first use: if transforms 3 and 5 both have id 7, the map holds 7
// -> 3. NoId and order 1 are left to the draw call matching.
void buildMatrixIdMap(const Workload &workload, std::map<uint32_t, uint32_t> &idMap, std::vector<uint32_t> &idZero) {
    idMap.clear();
    idZero.clear();
    for (uint32_t i = 0; i < workload.worldTransforms.size(); i++) {
        const MatrixGroup &g = worldGroup(workload, i);
        if (g.id == NoId) {
            continue;
        }
        if (g.id == 0) {
            idZero.push_back(i);
        } else if (g.order == 0) {
            idMap.emplace(g.id, i);
        }
    }
}

void InterpolationState::matchPrevious(RenderWorker *worker, WorkloadSlots &workloads, InterpolationState &previous,
                                       BufferUploader *uploader, bool &vertexFlag, bool &tileFlag, bool &lookAtFlag) {
    tileFlag = false;
    lookAtFlag = false;
    matched = 1;
    thread_local VertexUploadMap uploadMap;
    thread_local std::map<uint32_t, uint32_t> currentIds, previousIds;
    thread_local std::vector<uint32_t> currentIdZero, previousIdZero;
    uploadMap.clear();
    // Workloads are paired by position in the two lists. With three current and two previous
    // workloads, the third keeps the default slot from build.
    const size_t pairs = std::min(workloadIndices.size(), previous.workloadIndices.size());
    for (size_t k = 0; k < pairs; k++) {
        const uint32_t mIndex = workloadIndices[k];
        const uint32_t nIndex = previous.workloadIndices[k];
        Workload &m = workloads[mIndex];
        const Workload &n = workloads[nIndex];
        WorkloadInterpolation &s = slots[mIndex];
        s.previousWorkload = nIndex;
        s.hasPrevious = 1;
        // Result arrays follow the sizes of the current workload, while the used marks follow the
        // previous one, with one mark for each possible partner.
        s.projectionTransforms.assign(m.viewProjTransforms.size(), TransformInterpolation());
        s.worldTransforms.assign(m.worldTransforms.size(), TransformInterpolation());
        s.tiles.assign(m.rdpTiles.size(), TileInterpolation());
        s.lookAts.assign(m.rspLookAts.size(), LookAtInterpolation());
        s.usedWorldTransforms.assign(n.worldTransforms.size(), false);
        s.usedTiles.assign(n.rdpTiles.size(), false);
        s.usedLookAts.assign(n.rspLookAts.size(), false);
        // The previous workload's map is rebuilt here: it is the same whether or not the
        // previous state was matched.
        buildMatrixIdMap(m, currentIds, currentIdZero);
        buildMatrixIdMap(n, previousIds, previousIdZero);
        const WorkloadInterpolation *q = previous.matched && previous.slots[nIndex].hasPrevious ? &previous.slots[nIndex] : nullptr;
        // Explicit ids go first so that they claim their partners before any scored guess can take
        // them.
        for (const auto &[id, i] : currentIds) {
            const auto found = previousIds.find(id);
            if (found != previousIds.end()) {
                std::array<bool, 2> flags{};
                matchWorldTransform(m, n, s, q, i, found->second, flags);
                recordVertexFlags(uploadMap, mIndex, flags);
            }
        }
        // Id 0 opts out of matching: these transforms are left with a default record here, and
        // pairWorldTransforms refuses them too.
        for (uint32_t i : currentIdZero) {
            s.worldTransforms[i] = TransformInterpolation();
        }
    }
    // Group matching waits until the loop has prepared every slot, because groups can span several
    // workloads.
    MatchContext ctx{workloads, *this, previous, uploadMap, tileFlag, lookAtFlag};
    matchTransformGroups(ctx, typeOneGroups, previous.typeOneGroups);
    matchTransformGroups(ctx, typeTwoGroups, previous.typeTwoGroups);
    submitVertexUploads(worker, workloads, uploadMap, uploader, vertexFlag);
}

// Appends one key per draw call, built from render state and transform ids instead of vertex data,
// so a draw call whose geometry has moved can still find its counterpart. The list is not cleared,
// which lets collectGroupKeys gather several members into it.
void collectDrawCallKeys(uint32_t memberIndex, const Workload &workload, const Projection &projection, std::vector<DrawCallMatchKey> &keys) {
    for (uint32_t index = 0; index < projection.drawCallCount; index++) {
        const DrawCall &d = projection.drawCalls[index];
        bool automatic = false, tiled = false, tiledAuto = false;
        uint32_t idHash = 0;
        for (uint32_t w = d.minWorldTransform; d.maxWorldTransform >= d.minWorldTransform && w <= d.maxWorldTransform; w++) {
            const MatrixGroup &g = worldGroup(workload, w);
            automatic = automatic || g.id == NoId || (g.order == 1 && g.id != 0 && g.id != NoId);
            tiled = tiled || g.tile != 0;
            tiledAuto = tiledAuto || g.tile == 2;
            // Depends on order as well as content: ids 5 then 7 give 7 ^ 165 = 162, while 7 then 5
            // give 5 ^ 231 = 226.
            idHash = g.id ^ (idHash * 33);
        }
        // The fields add up to exactly 28 bytes (8 + 8 + 4 + 4 + 4). Packing them by hand keeps
        // padding, whose content is undefined, out of the hash.
        uint8_t bytes[28];
        const uint64_t combine = uint64_t(d.colorCombiner[0]) << 32 | d.colorCombiner[1];
        const uint64_t otherMode = uint64_t(d.otherModeH) << 32 | d.otherModeL;
        std::memcpy(bytes, &combine, 8);
        std::memcpy(bytes + 8, &otherMode, 8);
        std::memcpy(bytes + 16, &d.geometryMode, 4);
        std::memcpy(bytes + 20, &d.triangleCount, 4);
        std::memcpy(bytes + 24, &idHash, 4);
        DrawCallMatchKey key;
        key.hash = XXH3_64bits(bytes, sizeof(bytes));
        // Member index in bits 0-9, draw call index in bits 10-29, automatic in bit 30 and tiled
        // in bit 31. Draw call 5 of member 3, automatic, gives 0x40001403. collectMatchCandidates
        // decodes this layout, so both must change together.
        key.bits = ((index & 0xFFFFF) << 10) | (memberIndex & 0x3FF) | (automatic ? 1u << 30 : 0u) | (tiled ? 1u << 31 : 0u);
        key.flags = tiledAuto ? 1 : 0;
        keys.push_back(key);
    }
}

TransformMatchScore scoreTransformMatch(const float4x4 &M, const float4x4 &V, const float4x4 &N, const float4x4 &Vp,
                                        const TransformInterpolation *record) {
    TransformMatchScore score{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, 0};
    // Determinants of opposite sign mean that one transform is mirrored, which no smooth motion
    // explains. The score is returned with valid at 0, and matchWorldPairs drops the pair.
    if (determinant3(M) * determinant3(N) < 0.0f) {
        return score;
    }
    // Assumes the object keeps moving as it did before. With a previous x of 10 and a delta of 2,
    // a current x of 13 is a distance of 1, not 3.
    const float4 delta = record != nullptr ? record->previousDelta : float4{};
    const float dx = M.m[3][0] - (N.m[3][0] + delta.x);
    const float dy = M.m[3][1] - (N.m[3][1] + delta.y);
    const float dz = M.m[3][2] - (N.m[3][2] + delta.z);
    score.worldDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
    score.rotationDifference = 0.0f;
    score.scaleDifference = 0.0f;
    for (int row = 0; row < 3; row++) {
        const float lm = rowLength(M, row);
        const float ln = rowLength(N, row);
        const float dot = (M.m[row][0] * N.m[row][0] + M.m[row][1] * N.m[row][1] + M.m[row][2] * N.m[row][2]) / (lm * ln);
        // Adds one minus the cosine of the angle between matching axes: 0 for the same direction,
        // 1 for a right angle and 2 for opposite ones.
        score.rotationDifference += 1.0f - dot;
        // The logarithm treats growing and shrinking alike: doubling and halving both add about
        // 0.69. Zero lengths are skipped because their ratio has no usable logarithm.
        if (lm > 0.0f && ln > 0.0f) {
            score.scaleDifference += std::fabs(std::log(lm / ln));
        }
    }
    // Compares where the two origins land under their own cameras. The movement prediction is not
    // applied here, only in the world distance.
    const float4 p = transformPoint({M.m[3][0], M.m[3][1], M.m[3][2], M.m[3][3]}, V);
    const float4 pp = transformPoint({N.m[3][0], N.m[3][1], N.m[3][2], N.m[3][3]}, Vp);
    score.screenDistance = std::sqrt((p.x - pp.x) * (p.x - pp.x) + (p.y - pp.y) * (p.y - pp.y) + (p.z - pp.z) * (p.z - pp.z));
    score.valid = 1;
    return score;
}

} // namespace Tolvo

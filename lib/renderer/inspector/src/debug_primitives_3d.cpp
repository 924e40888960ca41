/*
 * Collects debug triangles, lines, points and text per layer during a frame and turns them into
 * draw lists at its end. beginFrame empties the lists and samples the input, primitives are
 * gathered in between, and endFrame emits the unsorted lists, then the sorted ones, then text.
 * Each layer owns a run of KindCount vertex lists, found at slot * KindCount + kind. The draw
 * lists hold raw pointers into these lists, so the vertices must stay unchanged until the draw
 * lists have been consumed.
 */
#include "tolvo/debug_primitives_3d.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tolvo {

namespace {

// The key is the mean squared distance of a primitive's vertices from the view origin. The pointer
// is good until sort swaps in the rewritten list; after that the merge may use the key alone.
struct SortRecord {
    float key;
    const DebugPrimitives3D::Vertex *first;
};

// Shared by every sort; only the graphics thread sorts, under the inspector's mutex.
std::vector<SortRecord> sortRecords[DebugPrimitives3D::KindCount];

DebugPrimitives3D globalContext;

constexpr std::array<float, 16> identityMatrix() {
    return {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace

DebugPrimitives3D *const debugPrimitives3DContext = &globalContext;

DebugPrimitives3D::Input::Input() {
    // Infinity marks a plane as not supplied, and beginFrame skips planes whose fourth component
    // is infinite.
    for (auto &plane : cullingPlanes) std::fill(std::begin(plane), std::end(plane), std::numeric_limits<float>::infinity());
}

DebugPrimitives3D::DebugPrimitives3D() {
    // The identity matrix and layer 0 go in first, so there is a current transform and a current
    // layer before any push.
    transformStack.push_back(identityMatrix());
    pushLayer(0);
}

void DebugPrimitives3D::pushLayer(uint32_t id) {
    auto found = std::find(layerIds.begin(), layerIds.end(), id);
    // Taken before push_back, which may invalidate the iterator. For an unknown id it equals the
    // old layer count, which is exactly the slot the new layer gets; a known id reuses its slot
    // and its lists.
    uint32_t slot = uint32_t(found - layerIds.begin());
    if (found == layerIds.end()) {
        layerIds.push_back(id);
        unsortedLists.resize(unsortedLists.size() + KindCount);
        sortedLists.resize(sortedLists.size() + KindCount);
        textLists.emplace_back();
    }
    layerStack.push_back(id);
    currentLayer = slot;
}

void DebugPrimitives3D::resetInteraction() {
    interactionSlots[0] = 0;
    interactionSlots[1] = 0;
    interactionDepth = LargestDepth;
}

void DebugPrimitives3D::beginFrame() {
    primitiveMode = 0;
    primitiveKind = NoKind;
    for (VertexList &list : unsortedLists) list.clear();
    for (VertexList &list : sortedLists) list.clear();
    drawLists.clear();
    for (auto &records : textLists) records.clear();
    textDrawLists.clear();
    textBuffer.clear();
    sortDone = false;
    endOfFrameDone = false;

    float *direction = input.viewDirection;
    float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // A zero direction is left as it is to avoid dividing by zero.
    if (length > 0.0f) {
        for (int i = 0; i < 3; i++) direction[i] /= length;
    }

    // The old state must be saved before the new keys are copied in, or no key would ever register
    // as newly pressed.
    std::copy(std::begin(currentKeys), std::end(currentKeys), std::begin(previousKeys));
    std::copy(std::begin(input.keys), std::end(input.keys), std::begin(currentKeys));

    // Usable planes are packed to the front. Plane 0 is skipped for orthographic views, so an
    // active plane's position need not match its input index.
    activePlaneCount = 0;
    for (uint32_t i = 0; i < 6; i++) {
        if (i == 0 && input.orthographic) continue;
        if (std::isinf(input.cullingPlanes[i][3])) continue;
        std::copy(std::begin(input.cullingPlanes[i]), std::end(input.cullingPlanes[i]), activePlanes[activePlaneCount++]);
    }

    // True just in the frame where a key goes down. If several mode keys go down together, 4 wins
    // over 2, and 2 over 3.
    auto pressed = [&](uint32_t key) { return currentKeys[key] && !previousKeys[key]; };
    uint32_t mode = interactionMode;
    if (pressed(4)) {
        mode = 0;
    } else if (pressed(2)) {
        mode = 1;
    } else if (pressed(3)) {
        mode = 2;
    }
    // Pressing the key of the mode already active keeps the current interaction, since the reset
    // happens on a real change.
    if (mode != interactionMode) {
        interactionMode = mode;
        resetInteraction();
    }
    if (pressed(1)) {
        interactionFlag = !interactionFlag;
        resetInteraction();
    }
}

void DebugPrimitives3D::endFrame() {
    endOfFrameDone = true;
    for (uint32_t index = 0; index < unsortedLists.size(); index++) {
        const VertexList &list = unsortedLists[index];
        if (list.empty()) continue;
        drawLists.push_back({layerIds[index / KindCount], index % KindCount, list.vertices.data(), uint32_t(list.vertices.size())});
    }
    // A sort already run this frame is not repeated, as it would append the sorted draw lists
    // twice.
    if (!sortDone) sort();
    for (uint32_t slot = 0; slot < textLists.size(); slot++) {
        const auto &records = textLists[slot];
        if (records.empty()) continue;
        textDrawLists.push_back({layerIds[slot], records.data(), uint32_t(records.size()), textBuffer.data()});
    }
}

void DebugPrimitives3D::sort() {
    const float *origin = input.viewOrigin;
    for (uint32_t slot = 0; slot < layerIds.size(); slot++) {
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            std::vector<SortRecord> &records = sortRecords[kind];
            // Cleared before the empty check, because the records are shared by all layers and the
            // merge below would otherwise pick up those of the previous layer.
            records.clear();
            VertexList &list = sortedLists[slot * KindCount + kind];
            if (list.empty()) continue;
            const uint32_t n = verticesPerPrimitive(kind);
            // An incomplete primitive at the end is dropped: with n = 3, seven vertices give two
            // records, and the seventh vertex is missing from the rewritten list.
            for (size_t first = 0; first + n <= list.vertices.size(); first += n) {
                float sum = 0.0f;
                for (uint32_t v = 0; v < n; v++) {
                    const Vertex &vertex = list.vertices[first + v];
                    float dx = vertex.x - origin[0], dy = vertex.y - origin[1], dz = vertex.z - origin[2];
                    sum += dx * dx + dy * dy + dz * dz;
                }
                records.push_back({sum / float(n), &list.vertices[first]});
            }
            std::sort(records.begin(), records.end(), [](const SortRecord &a, const SortRecord &b) { return a.key > b.key; });
            // Written to a separate vector because the records still point into the old one while
            // copying.
            std::vector<Vertex> rewritten;
            rewritten.reserve(std::max<size_t>(8, list.vertices.size()));
            for (const SortRecord &record : records) rewritten.insert(rewritten.end(), record.first, record.first + n);
            list.vertices.swap(rewritten);
        }

        // Merge the kinds back to front; on equal keys the kind being extended goes on.
        const uint32_t layerId = layerIds[slot];
        // One read position per kind, counted in primitives. The rewritten lists are in record
        // order, so the same index finds both the key and the vertices.
        size_t heads[KindCount] = {};
        auto hasHead = [&](uint32_t kind) { return heads[kind] < sortRecords[kind].size(); };
        uint32_t current = Triangles;
        bool firstPrimitive = true;
        while (hasHead(Triangles) || hasHead(Lines) || hasHead(Points)) {
            if (!hasHead(current)) {
                current = (current + 1) % KindCount;
                continue;
            }
            // The strict comparison below keeps the current kind on ties, which avoids needless
            // draw lists. Triangles with keys 9 and 4 and a line with key 6 become three lists:
            // triangle, line, triangle.
            uint32_t chosen = current;
            for (uint32_t step = 1; step < KindCount; step++) {
                uint32_t other = (current + step) % KindCount;
                if (hasHead(other) && sortRecords[other][heads[other]].key > sortRecords[chosen][heads[chosen]].key) {
                    chosen = other;
                }
            }
            const uint32_t n = verticesPerPrimitive(chosen);
            // The first-primitive test comes first because drawLists may be empty, and because an
            // unsorted list of the same layer and kind must not be extended with vertices from
            // another buffer.
            if (firstPrimitive || drawLists.back().layerId != layerId || drawLists.back().kind != chosen) {
                const Vertex *start = sortedLists[slot * KindCount + chosen].vertices.data() + heads[chosen] * n;
                drawLists.push_back({layerId, chosen, start, n});
                current = chosen;
                firstPrimitive = false;
            } else {
                drawLists.back().vertexCount += n;
            }
            heads[chosen]++;
        }
    }
    sortDone = true;
}

} // namespace Tolvo

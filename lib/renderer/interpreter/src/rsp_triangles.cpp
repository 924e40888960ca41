// Triangles into the workload's face indices, projections, and the modes that decide how a
// triangle looks: geometry mode, the RSP's copy of the other mode, texture state, near clipping
// and the vertex depth test.

#include "tolvo/rsp.h"

#include "tolvo/rdp.h"
#include "tolvo/state.h"

#include <algorithm>
#include <cmath>

namespace Tolvo {

// Bit of the other mode's low word that decides whether a triangle also grows the depth area.
static constexpr uint32_t ZUpdateBit = 0x20;

// Scales and clip ratios come from game data and can be negative, which would otherwise swap the
// corners.
static FixedRect orderedRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return FixedRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// Emits one triangle. With raw false, a, b and c are vertex slots; with raw true they are vertex
// indices in the current workload. State changes are settled first and indices are appended
// afterwards, so triangles already queued keep the draw call they were made for.
void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool raw) {
    const uint32_t mode = currentGeometryMode();
    // With both faces culled nothing can show, so this returns before anything is touched. The
    // test against 0 is needed because a mask of 0 would match any mode.
    if (cullBothMask != 0 && (mode & cullBothMask) == cullBothMask) {
        return;
    }
    if (!raw) {
        a %= VertexSlots;
        b %= VertexSlots;
        c %= VertexSlots;
        // A refresh may append a vertex and add a projection, so it has to come before vertexIndex
        // and the projection are looked up below.
        refreshStaleSlot(a);
        refreshStaleSlot(b);
        refreshStaleSlot(c);
    }
    RDP &rdp = *state->rdp;
    rdp.checkFramebufferPair();
    Workload &workload = state->currentWorkload();
    const uint32_t type = projectionType();
    // The current pair must end with the projection and type this triangle uses. Queued triangles
    // are flushed first so that they stay with the earlier projection.
    if (!workload.currentPair().findLastProjection(viewProjIndex, type)) {
        state->flush();
        addProjection(type);
    }
    DrawCall &drawCall = state->drawCall;
    // setTexture just stores its values; they are compared here, so texture changes with no
    // triangle between them cost no draw call.
    if (drawCall.textureOn != textureOn || drawCall.textureTile != textureTile || drawCall.textureLevels != textureLevels) {
        drawCall.textureOn = textureOn;
        drawCall.textureTile = textureTile;
        drawCall.textureLevels = textureLevels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->flushIfChanged()) {
        state->updateDrawCall();
    }
    // Culling front faces is turned into culling back faces by reversing the winding. The mask
    // check keeps a GBI without the constant from swapping when no culling is on.
    if ((mode & cullBothMask) == cullFrontMask && cullFrontMask != 0) {
        std::swap(a, c);
    }
    uint32_t indices[3] = {a, b, c};
    if (!raw) {
        for (uint32_t &index : indices) {
            // Marks the slot as used, so that a later modifyVertex makes a copy instead of
            // changing a vertex this triangle refers to.
            triangleUse.set(index);
            index = vertexIndex[index];
        }
    }
    const uint32_t vertexCount = workload.vertexCount();
    // A slot that was not loaded since reset still holds index 0, which is out of range in an
    // empty workload.
    if (indices[0] >= vertexCount || indices[1] >= vertexCount || indices[2] >= vertexCount) {
        return;
    }

    for (uint32_t index : indices) {
        rdp.extendTileBounds(workload.srcTc[size_t(index) * 2], workload.srcTc[size_t(index) * 2 + 1]);
        workload.srcFaceIndices.push_back(index);
        // Widens the range of world transforms that this draw call refers to.
        const uint16_t world = workload.srcWorldIndices[index];
        drawCall.minWorldTransform = std::min(drawCall.minWorldTransform, world);
        drawCall.maxWorldTransform = std::max(drawCall.maxWorldTransform, world);
    }

    int behind = 0;
    bool notANumber = false, large = false;
    const std::array<float, 4> *screen[3];
    for (int i = 0; i < 3; i++) {
        screen[i] = &workload.screenPositions[indices[i]];
        // After division by a w of 0 or less the screen position means nothing, so the facing test
        // and the tight bounds are used when no vertex is behind.
        behind += workload.transformedPositions[indices[i]][3] <= 0.0f;
        const float x = (*screen[i])[0], y = (*screen[i])[1];
        notANumber = notANumber || std::isnan(x) || std::isnan(y);
        // 16777216 is 4096 squared, so a coordinate of 4096 or more in either direction skips the
        // facing test and the triangle counts as visible. NaN compares false here and needs its
        // own flag.
        large = large || x * x >= 16777216.0f || y * y >= 16777216.0f;
    }
    bool visible = behind < 3;
    if ((mode & cullBothMask) != 0 && behind == 0 && !notANumber && !large) {
        const float e1x = (*screen[1])[0] - (*screen[0])[0], e1y = (*screen[1])[1] - (*screen[0])[1];
        const float e2x = (*screen[2])[0] - (*screen[0])[0], e2y = (*screen[2])[1] - (*screen[0])[1];
        // Points (0,0), (0,1), (1,0) give 1 * 1 - 0 * 0 = 1 and are visible; in reverse order they
        // give -1. Zero area counts as visible, which the single-point triangles of the vertex
        // depth test rely on.
        visible = e1y * e2x - e2y * e1x >= 0.0f;
    }

    // From here on just the pair's areas are affected. A hidden triangle has had its indices
    // appended and is still counted below.
    const FixedRect &scissor = rdp.scissors[rdp.scissorCount - 1];
    if (!scissor.isNull()) {
        FramebufferPair &pair = workload.currentPair();
        const RSPViewport &v = viewports[viewportCount - 1];
        auto fixed = [](float value) { return int32_t(std::lroundf(value * 4.0f)); };
        const FixedRect viewportArea = orderedRect(fixed(v.translate[0] - v.scale[0]), fixed(v.translate[1] - v.scale[1]),
                                                   fixed(v.translate[0] + v.scale[0]), fixed(v.translate[1] + v.scale[1]))
                                           .intersection(scissor);
        if (!viewportArea.isNull()) {
            pair.drawViewportArea.merge(viewportArea);
        }
        if (visible) {
            pair.extendDrawRect(scissor);
            // The whole scissor stands in when the vertices give no usable bounds.
            FixedRect rect = scissor;
            if (behind == 0 && !notANumber) {
                float minX = 8192.0f, minY = 8192.0f, maxX = -8192.0f, maxY = -8192.0f;
                for (const auto *p : screen) {
                    // Clamping keeps the conversion to fixed point within int32_t, even for
                    // infinite coordinates.
                    const float x = std::clamp((*p)[0], -8192.0f, 8192.0f), y = std::clamp((*p)[1], -8192.0f, 8192.0f);
                    minX = std::min(minX, x);
                    minY = std::min(minY, y);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
                // Rectangles are in quarter pixels. A minimum of 10.3 becomes 41, while a maximum
                // of 20.1 is first rounded up to pixel 21 and becomes 84.
                rect = FixedRect(int32_t(std::trunc(minX * 4.0f)), int32_t(std::trunc(minY * 4.0f)), int32_t(std::ceil(maxX)) * 4,
                                 int32_t(std::ceil(maxY)) * 4);
            }
            // Ratios 2 and -2 with translate 160 and scale 160 give -160 to 480 pixels, stored as
            // -640 to 1920.
            const FixedRect ratioRect = orderedRect(fixed(v.translate[0] - float(clipRatios[0]) * v.scale[0]),
                                                    fixed(v.translate[1] - float(clipRatios[1]) * v.scale[1]),
                                                    fixed(v.translate[0] - float(clipRatios[2]) * v.scale[0]),
                                                    fixed(v.translate[1] - float(clipRatios[3]) * v.scale[1]));
            const FixedRect drawn = rect.intersection(scissor).intersection(ratioRect);
            if (!drawn.isNull()) {
                pair.drawColorArea.merge(drawn);
                if (otherModes[otherModeCount - 1].low & ZUpdateBit) {
                    pair.drawDepthArea.merge(drawn);
                }
            }
        }
    }
    drawCall.triangleCount++;
}

// Appends the group and the transforms if they changed, then adds viewProjIndex to the current
// pair. Callers flush first. The group comes before the transforms because they store its index.
void RSP::addProjection(uint32_t type) {
    Workload &workload = state->currentWorkload();
    if (projectionGroupChanged) {
        projectionGroupIndex = uint32_t(workload.transformGroups.size());
        workload.transformGroups.push_back(projectionGroups[projectionGroupCount - 1]);
        projectionGroupChanged = false;
    }
    if (projectionChanged || viewportChanged) {
        const int p = projectionCount - 1;
        viewProjIndex = uint16_t(workload.viewProjTransforms.size());
        // The value is the position that the push into viewProjTransformGroups below will fill, so
        // the sizes are read before the pushes.
        workload.viewProjTransformIndices.emplace(projectionPhysical[p], uint32_t(workload.viewProjTransformGroups.size()));
        workload.viewTransforms.push_back(extendedFirstInverse * view[p]);
        workload.projTransforms.push_back(extendedSecondInverse * projection[p]);
        // World transforms are multiplied by extendedProduct, so its inverse here cancels it: top
        // * product * inverse * combined is again top * combined.
        workload.viewProjTransforms.push_back(extendedProductInverse * combined[p]);
        workload.viewProjTransformGroups.push_back(projectionGroupIndex);
        workload.rspViewports.push_back(viewports[viewportCount - 1]);
        workload.viewportOrigins.push_back(viewportOrigins[viewportCount - 1]);
        // Four ratios are stored flat for each viewport entry.
        workload.viewportClipRatios.insert(workload.viewportClipRatios.end(), std::begin(clipRatios), std::end(clipRatios));
        projectionChanged = false;
        viewportChanged = false;
    }
    pairProjectionIndex = int32_t(workload.currentPair().addProjection(viewProjIndex, type));
}

// ---- Geometry mode ----------------------------------------------------------------------

void RSP::setGeometryMode(uint32_t bits) {
    geometryModes[geometryModeCount - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModes[geometryModeCount - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
    uint32_t &current = geometryModes[geometryModeCount - 1];
    // Bits outside keep are dropped before set is added: current 0b1100, keep 0b0100 and set
    // 0b0001 give 0b0101.
    current = set | (current & keep);
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeCount < StackSize) {
        geometryModes[geometryModeCount] = geometryModes[geometryModeCount - 1];
        geometryModeCount++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeCount >= 2) {
        geometryModeCount--;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

// ---- Other mode -------------------------------------------------------------------------

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    // OtherMode takes low first, while the parameters come high first. This copy supplies the
    // untouched bits for the partial updates below.
    otherModes[otherModeCount - 1] = OtherMode{low, high};
    state->rdp->setOtherMode(high, low);
}

// The field of length bits at shift; lengths and shifts from game data may reach past the word.
static uint32_t fieldMask(uint32_t length, uint32_t shift) {
    if (shift >= 32) {
        return 0;
    }
    // Computed in 64 bits so that large lengths cannot overflow. Length 2 at shift 20 gives
    // 0x00300000; length 8 at shift 28 is cut to 0xF0000000.
    const uint64_t ones = length >= 32 ? 0xFFFFFFFFull : ((uint64_t(1) << length) - 1);
    return uint32_t(ones << shift);
}

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode &current = otherModes[otherModeCount - 1];
    // data must already be shifted into place; it is merged without a mask.
    current.low = data | (current.low & ~fieldMask(length, shift));
    state->rdp->setOtherMode(current.high, current.low);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode &current = otherModes[otherModeCount - 1];
    current.high = data | (current.high & ~fieldMask(length, shift));
    state->rdp->setOtherMode(current.high, current.low);
}

void RSP::pushOtherMode() {
    if (otherModeCount < StackSize) {
        otherModes[otherModeCount] = otherModes[otherModeCount - 1];
        otherModeCount++;
    }
}

void RSP::popOtherMode() {
    if (otherModeCount > 1) {
        otherModeCount--;
        // The RDP holds its own copy and has to be given the restored words. A push changes no
        // value and so sends nothing.
        state->rdp->setOtherMode(otherModes[otherModeCount - 1].high, otherModes[otherModeCount - 1].low);
    }
}

// ---- Texture, object render mode, near clipping, vertex depth test ----------------------

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    // Stored as a count, so level 0 means one level; 255 wraps to 0.
    textureLevels = uint8_t(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setObjRenderMode(uint32_t value) {
    objRenderMode = value;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

void RSP::setNoN(bool flag) {
    if (uint8_t(flag) != noNearClipping) {
        // Queued triangles were made under the old setting, so they go out before it changes.
        state->flush();
        noNearClipping = uint8_t(flag);
    }
}

// Draws a triangle that uses one vertex three times, with the test mode set to 1 for that triangle
// alone. The vertex index is remembered rather than the slot, so endVertexZTest uses the same
// vertex even if the slot is loaded again in between.
void RSP::beginVertexZTest(uint32_t slot) {
    slot %= VertexSlots;
    refreshStaleSlot(slot);
    vertexZTestMode = 1;
    vertexZTestIndex = vertexIndex[slot];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(slot, slot, slot, false);
    vertexZTestMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexZTest() {
    vertexZTestMode = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    // The stored value is already a workload index, hence raw; the range check in drawIndexedTri
    // drops it if the workload has too few vertices.
    drawIndexedTri(vertexZTestIndex, vertexZTestIndex, vertexZTestIndex, true);
    vertexZTestMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

} // namespace Tolvo

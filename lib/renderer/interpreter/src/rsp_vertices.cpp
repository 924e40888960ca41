// Vertex loads with the transform, light, fog and look-at records each vertex refers to, vertex
// modification and the branches that test a loaded vertex.

#include "tolvo/rsp.h"

#include "gbi_handlers.h"

#include "tolvo/configuration.h"
#include "tolvo/gbi.h"
#include "tolvo/interpreter.h"
#include "tolvo/state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace Tolvo {

// These geometry mode bits are fixed here, unlike the cull and matrix masks, which setGBI reads
// from the GBI's constants.
static constexpr uint32_t GLighting = 0x00020000;
static constexpr uint32_t GFog = 0x00010000;
static constexpr uint32_t GTextureGen = 0x00040000;
static constexpr uint32_t GTextureGenLinear = 0x00080000;
static constexpr uint32_t GPositionalLighting = 0x00400000;

// May return null, which processVertices treats as a GBI with both of its vertex features at 0.
static const GBI *boundGBI(const State *state) {
    const Interpreter *interpreter = state->interpreter();
    return interpreter != nullptr ? interpreter->currentGBI : nullptr;
}

// A load that is empty or would run past the last slot is refused whole rather than cut short.
static bool slotRangeValid(uint32_t count, uint32_t firstSlot) {
    return count > 0 && firstSlot < uint32_t(RSP::VertexSlots) && firstSlot + count <= uint32_t(RSP::VertexSlots);
}

// Copies 16-byte vertices, four words each, into the slots and hands the range to processVertices.
// Slots change after both the range and the read have been checked, so a refused load leaves the
// old vertices in place.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) {
        return;
    }
    const uint32_t physical = fromSegmented(address);
    const uint32_t *words = readWords(physical, count * 4);
    if (words == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        std::copy(words + i * 4, words + i * 4 + 4, vertexSlots[firstSlot + i].words);
    }
    processVertices(physical, firstSlot, firstSlot + count, 16, false);
}

// Loads 12-byte vertices whose colour is a byte offset into a table at colorBase, and rebuilds
// them in the 16-byte slot layout so that the remaining steps are shared with setVertex.
void RSP::setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) {
        return;
    }
    uint32_t physical = fromSegmentedUnmasked(address);
    // Rounds down to 4 bytes rather than the 8 of fromSegmented, since 12-byte vertices can start
    // at an address such as 0x0C.
    physical = ((physical & 0x80000000u) && state->extendedAddressing) ? (physical & 0x7FFFFFFFu) : (physical & 0x00FFFFFCu);
    // The four extra bytes cover the XOR below: with an unaligned extended address, the last guest
    // byte can lie up to three host bytes further on.
    const uint8_t *bytes = state->checkedRdramPointer(physical, uint64_t(count) * 12 + 4);
    if (bytes == nullptr) {
        return;
    }
    // Guest byte a is host byte a XOR 3.
    auto byte = [&](uint32_t offset) { return state->rdram[(physical + offset) ^ 3]; };
    auto half = [&](uint32_t offset) { return uint32_t(byte(offset) << 8 | byte(offset + 1)); };
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t v = i * 12;
        RSPVertex &slot = vertexSlots[firstSlot + i];
        slot.words[0] = half(v) << 16 | half(v + 2);
        // Half 6 of the source is not a flag word: its second byte is the colour offset read
        // below. The slot keeps its previous low half.
        slot.words[1] = half(v + 4) << 16 | (slot.words[1] & 0xFFFF);
        slot.words[2] = half(v + 8) << 16 | half(v + 10);
        // The byte is added as it stands, without scaling, so it reaches at most 255 bytes past
        // colorBase. A colour that cannot be read becomes 0.
        const uint64_t colorAddress = uint64_t(colorBase) + byte(v + 7);
        uint32_t color = 0;
        if (state->checkedRdramPointer(colorAddress, 4) != nullptr) {
            for (uint32_t b = 0; b < 4; b++) {
                color = color << 8 | state->rdram[(colorAddress + b) ^ 3];
            }
        }
        slot.words[3] = color;
    }
    processVertices(physical, firstSlot, firstSlot + count, 12, false);
}

// Loads 24-byte vertices: an ordinary 16-byte vertex followed by a second position. The velocity
// is the difference of the two, so x 100 with a second x of 90 gives 10.
void RSP::setVertexExtended(uint32_t address, uint32_t count, uint32_t firstSlot) {
    if (!slotRangeValid(count, firstSlot)) {
        return;
    }
    const uint32_t physical = fromSegmented(address);
    const uint32_t *words = readWords(physical, count * 6);
    if (words == nullptr) {
        return;
    }
    Workload &workload = state->currentWorkload();
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t *v = words + i * 6;
        RSPVertex &slot = vertexSlots[firstSlot + i];
        std::copy(v, v + 4, slot.words);
        const int16_t px = int16_t(v[4] >> 16), py = int16_t(v[4]), pz = int16_t(v[5] >> 16);
        // Velocities are appended here, ahead of the other arrays. The true passed to
        // processVertices stops recordVertices from adding zero velocities as well, which would
        // put the arrays out of step.
        workload.srcVel.insert(workload.srcVel.end(), {float(slot.x() - px), float(slot.y() - py), float(slot.z() - pz)});
        workload.srcTcVel.insert(workload.srcTcVel.end(), {0.0f, 0.0f});
    }
    processVertices(physical, firstSlot, firstSlot + count, 24, true);
}

// The addresses are stored unresolved. Segments are applied at each vertex load, so a segment
// change in between takes effect.
void RSP::setVertexSourceArray(bool enabled, uint32_t slot, uint32_t arrayAddress, uint32_t baseAddress) {
    if (slot > 1) {
        return;
    }
    vertexSourceEnabled[slot] = enabled;
    vertexSourceAddress[slot] = arrayAddress;
    vertexSourceBase[slot] = baseAddress;
}

// Uses the upper 3x3 part, so translation has no effect on a direction. The result is not
// normalized.
void RSP::transformLight(const float in[3], float out[3]) const {
    for (int j = 0; j < 3; j++) {
        out[j] = in[0] * lightTransform[0][j] + in[1] * lightTransform[1][j] + in[2] * lightTransform[2][j];
    }
}

// Returns 1 for a perspective matrix, where element [3][3] is 0 and y is scaled, and 2 for
// everything else. An identity matrix has 1 in that element and so gives 2.
uint32_t RSP::projectionType() const {
    const float4x4 &p = projection[projectionCount - 1];
    return (p.m[3][3] == 0.0f && std::fabs(p.m[1][1]) > 1e-6f) ? 1 : 2;
}

// Must run before recordWorldTransform, which stores worldGroupIndex beside each transform.
void RSP::recordMatrixGroup(Workload &workload) {
    if (worldGroupChanged) {
        worldGroupIndex = uint32_t(workload.transformGroups.size());
        workload.transformGroups.push_back(worldGroups[worldGroupCount - 1]);
        worldGroupChanged = false;
    }
}

// Appends a world transform if the matrices changed since the last load; otherwise the vertices
// share the previous worldIndex. It also brings modelViewProjection up to date for
// recordCPUPositions.
void RSP::recordWorldTransform(Workload &workload) {
    if (!mvpChanged && !mvpForced) {
        return;
    }
    const float4x4 &top = modelview[modelviewCount - 1];
    const int p = projectionCount - 1;
    float4x4 world;
    // A pending matrix change takes precedence over a forced product and replaces it.
    if (mvpChanged) {
        modelViewProjection = top * combined[p];
        mvpChanged = mvpForced = false;
        world = top * extendedProduct;
    }
    else {
        mvpForced = false;
        if (!combinedInverseValid) {
            combinedInverse[p] = Math::inverse(combined[p]);
            combinedInverseValid = true;
        }
        // A forced product has no modelview of its own. Multiplying by the inverse of the combined
        // projection recovers one, since world * combined must give the product back.
        world = modelViewProjection * combinedInverse[p] * extendedProduct;
    }
    worldIndex = uint16_t(workload.worldTransforms.size());
    workload.worldTransforms.push_back(world);
    // The map's value is the position this transform will have in the parallel lists, so the size
    // is read before the push on the next line.
    workload.worldTransformIndices.emplace(modelviewPhysical[modelviewCount - 1], uint32_t(workload.worldTransformGroups.size()));
    workload.worldTransformGroups.push_back(worldGroupIndex);
    workload.worldTransformSegmentedAddresses.push_back(modelviewSegmented[modelviewCount - 1]);
    workload.worldTransformPhysicalAddresses.push_back(modelviewPhysical[modelviewCount - 1]);
    // No vertex of this load has been appended yet, so this is the index of the first one to use
    // the transform.
    workload.worldTransformVertexStarts.push_back(workload.vertexCount());
}

void RSP::recordProjection() {
    // Also covers the first load after a reset, when no flag is raised but the index is still -1.
    // Flushing first keeps queued triangles with the old projection.
    if (pairProjectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flush();
        addProjection(projectionType());
    }
}

void RSP::recordLights(Workload &workload, uint32_t mode, uint8_t pointLighting) {
    // lightsChanged is left as it is, so a change made while lighting is off is recorded once
    // lighting comes on.
    if (!(mode & GLighting)) {
        lightIndex = 0;
        vertexLightCount = 0;
        return;
    }
    if (lightsChanged) {
        // The count comes from game data; the ambient light is the entry after the
        // directional ones, and only eight entries exist.
        const uint32_t directional = std::min<uint32_t>(lightCount, LightSlots - 1);
        firstLightRecord = uint32_t(workload.rspLights.size());
        // With a lightCount of 2, lights 0 and 1 are directional and light 2 is ambient, so three
        // records are appended.
        lightRecordCount = directional + 1;
        for (uint32_t i = 0; i <= directional; i++) {
            const RSPLightSource &source = lights[i];
            RSPLight light;
            for (int c = 0; c < 3; c++) {
                // Red, green and blue are the top three bytes of the word, so the shifts are 24,
                // 16 and 8; a byte of 255 becomes 1.0.
                light.col[c] = float((source.words[0] >> (24 - 8 * c)) & 0xFF) / 255.0f;
                light.colc[c] = float((source.words[1] >> (24 - 8 * c)) & 0xFF) / 255.0f;
            }
            // The low byte under the colour doubles as the light's kind: when the mode and the GBI
            // allow point lights, a nonzero value makes words 2 and 3 a position in 16-bit halves
            // instead of a direction in signed bytes.
            const uint32_t kc = source.words[0] & 0xFF;
            if ((mode & GPositionalLighting) && pointLighting == 1 && kc != 0) {
                light.posDir[0] = float(int16_t(source.words[2] >> 16));
                light.posDir[1] = float(int16_t(source.words[2]));
                light.posDir[2] = float(int16_t(source.words[3] >> 16));
                light.kc = kc;
                light.kl = source.words[1] & 0xFF;
                light.kq = (source.words[3] >> 8) & 0xFF;
            }
            else {
                const float dir[3] = {float(int8_t(source.words[2] >> 24)), float(int8_t(source.words[2] >> 16)),
                                      float(int8_t(source.words[2] >> 8))};
                transformLight(dir, light.posDir);
            }
            workload.rspLights.push_back(light);
        }
        state->updateDrawStatusAttribute(DrawAttribute::Lights);
        lightsChanged = false;
    }
    // Set on each lit load, even when nothing was appended, because an unlit load in between has
    // zeroed both values.
    lightIndex = uint16_t(firstLightRecord);
    vertexLightCount = uint8_t(lightRecordCount);
}

void RSP::recordFog(Workload &workload, uint32_t mode) {
    if (!(mode & GFog)) {
        fogIndex = 0;
        return;
    }
    if (fogChanged) {
        fogRecordIndex = uint32_t(workload.rspFogs.size());
        workload.rspFogs.push_back(fog);
        fogChanged = false;
    }
    // Stored one higher than the record's position, since 0 means no fog: record 0 is index 1.
    fogIndex = uint16_t(fogRecordIndex + 1);
}

void RSP::recordLookAt(Workload &workload, uint32_t mode, uint8_t vertexAlphaFeature) {
    // Texture generation needs lighting as well. With a nonzero vertexAlphaFeature no look-at
    // record is used; applyVertexAlpha handles the value 1.
    if (!((mode & GLighting) && (mode & GTextureGen) && vertexAlphaFeature == 0)) {
        lookAtIndex = 0;
        return;
    }
    if (lookAtChanged) {
        RSPLookAt record;
        // The vectors go through the same transform as light directions, which is why loading an
        // extended matrix raises lookAtChanged.
        transformLight(lookAt.x, record.x);
        transformLight(lookAt.y, record.y);
        lookAtRecordIndex = uint32_t(workload.rspLookAts.size());
        workload.rspLookAts.push_back(record);
        lookAtChanged = false;
    }
    // Bit 0 is set for every record, so even record 0 differs from the 0 that means none; bit 1
    // marks the linear form. Record 2 gives 9, or 11 when linear.
    lookAtIndex = uint16_t(lookAtRecordIndex << 2 | ((mode & GTextureGenLinear) ? 3 : 1));
}

// Appends one entry per slot to each of these arrays, using the indices that the record methods
// chose for the whole load. Texture coordinates and transformed positions follow later in
// processVertices, so the vertices are incomplete until it returns.
void RSP::recordVertices(Workload &workload, uint32_t firstSlot, uint32_t endSlot, bool extended) {
    for (uint32_t slot = firstSlot; slot < endSlot; slot++) {
        const RSPVertex &v = vertexSlots[slot];
        workload.srcPos.insert(workload.srcPos.end(), {float(v.x()), float(v.y()), float(v.z())});
        if (!extended) {
            workload.srcVel.insert(workload.srcVel.end(), {0.0f, 0.0f, 0.0f});
            workload.srcTcVel.insert(workload.srcTcVel.end(), {0.0f, 0.0f});
        }
        workload.srcCol.insert(workload.srcCol.end(), {v.color(0), v.color(1), v.color(2), v.color(3)});
        workload.srcViewProjIndices.push_back(viewProjIndex);
        workload.srcWorldIndices.push_back(worldIndex);
        workload.srcFogIndices.push_back(fogIndex);
        workload.srcLightIndices.push_back(lightIndex);
        workload.srcLightCounts.push_back(vertexLightCount);
        workload.srcLookAtIndices.push_back(lookAtIndex);
        // The slot now names its newest vertex. No triangle uses that vertex yet, and fresh data
        // replaces anything kept from an earlier workload, so the use and stale bits are cleared.
        vertexIndex[slot] = workload.vertexCount() - 1;
        triangleUse.reset(slot);
        loadedSlots.set(slot);
        staleSlots.reset(slot);
    }
}

// Texture generation replaced by a table lookup of each vertex's alpha.
void RSP::applyVertexAlpha(Workload &workload, uint32_t firstVertex, uint32_t firstSlot, uint32_t loaded) {
    // The direction is multiplied by the rows of the modelview matrix, which carries it into the
    // vertices' own space. The normals can then be used as loaded, without transforming each one.
    const float4x4 &top = modelview[modelviewCount - 1];
    float d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = top.m[i][0] * vertexAlphaDirection[0] + top.m[i][1] * vertexAlphaDirection[1] + top.m[i][2] * vertexAlphaDirection[2];
    }
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero direction stays zero. Every dot product is then 0, which selects byte 128, the middle
    // of the table.
    if (length > 0.0f) {
        for (float &c : d) {
            c /= length;
        }
    }
    for (uint32_t i = 0; i < loaded; i++) {
        const RSPVertex &v = vertexSlots[firstSlot + i];
        const float n[3] = {float(int8_t(v.color(0))) / 128.0f, float(int8_t(v.color(1))) / 128.0f, float(int8_t(v.color(2))) / 128.0f};
        // The clamp keeps the value within int8_t before the cast. A normal of 127 along the
        // direction gives 127 and table byte 255; the lowest value, -128, gives byte 0.
        const float h = std::clamp((n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) * 128.0f, -128.0f, 127.0f);
        const uint64_t tableByte = uint64_t(vertexAlphaTable) + 128 + int8_t(h);
        if (state->checkedRdramPointer(tableByte, 1) != nullptr) {
            // Replaces the fourth colour component; if the table byte cannot be read, the vertex
            // keeps its own alpha.
            workload.srcCol[size_t(firstVertex + i) * 4 + 3] = state->rdram[tableByte ^ 3];
        }
    }
}

// Array 0 overwrites the positions just recorded, array 1 the velocities.
void RSP::readVertexSourceArrays(Workload &workload, uint32_t physicalAddress, uint32_t loaded, uint32_t stride) {
    for (int array = 0; array < 2; array++) {
        if (!vertexSourceEnabled[array] || physicalAddress == 0) {
            continue;
        }
        const uint32_t base = fromSegmented(vertexSourceBase[array]);
        // An address below the base would wrap in the unsigned subtraction below.
        if (physicalAddress < base) {
            continue;
        }
        // The vertex's number is worked out from how far its address lies past the base. A
        // distance of 96 with stride 16 is vertex 6, so float 18 and byte 72 of the array.
        const uint64_t firstFloat = uint64_t(physicalAddress - base) / stride * 3;
        const uint64_t source = uint64_t(fromSegmented(vertexSourceAddress[array])) + firstFloat * 4;
        const uint8_t *bytes = state->checkedRdramPointer(source, uint64_t(loaded) * 12);
        if (bytes == nullptr || (source & 3) != 0) {
            continue;
        }
        std::vector<float> &target = array == 0 ? workload.srcPos : workload.srcVel;
        const uint32_t *words = reinterpret_cast<const uint32_t *>(bytes);
        // The loaded vertices must still be the last ones in the array, so this runs before
        // anything else is appended to it.
        const size_t start = target.size() - size_t(loaded) * 3;
        for (uint32_t i = 0; i < loaded * 3; i++) {
            target[start + i] = std::bit_cast<float>(words[i]);
        }
    }
}

// Repeats the vertex transform on the CPU for culling, draw areas and the branch commands. It
// reads srcPos rather than the slots, so positions replaced by a source array are used.
void RSP::recordCPUPositions(Workload &workload, uint32_t firstVertex, uint32_t loaded) {
    const RSPViewport &viewport = viewports[viewportCount - 1];
    for (uint32_t i = 0; i < loaded; i++) {
        const float *pos = &workload.srcPos[size_t(firstVertex + i) * 3];
        std::array<float, 4> clip;
        for (int j = 0; j < 4; j++) {
            // Row vector times matrix, with an implied w of 1 that adds row 3.
            clip[j] = pos[0] * modelViewProjection.m[0][j] + pos[1] * modelViewProjection.m[1][j] + pos[2] * modelViewProjection.m[2][j] +
                      modelViewProjection.m[3][j];
        }
        workload.transformedPositions.push_back(clip);
        // Y is divided by -w because screen y runs downwards. A w of 0 yields infinity or NaN
        // here, which drawIndexedTri tests for before using the position.
        workload.screenPositions.push_back({clip[0] / clip[3] * viewport.scale[0] + viewport.translate[0],
                                            clip[1] / -clip[3] * viewport.scale[1] + viewport.translate[1],
                                            clip[2] / clip[3] * viewport.scale[2] + viewport.translate[2], 1.0f});
    }
}

// With a look-at record the GPU generates the coordinates from the raw scales.
void RSP::recordTextureCoordinates(Workload &workload, uint32_t firstSlot, uint32_t loaded) {
    for (uint32_t i = 0; i < loaded; i++) {
        const RSPVertex &v = vertexSlots[firstSlot + i];
        if (lookAtIndex == 0) {
            // The divisor is 32 * 65536: five fraction bits in the coordinate and sixteen in the
            // scale. A coordinate of 64 with scale 0x8000 gives 1.0.
            workload.srcTc.insert(workload.srcTc.end(), {float(v.s()) * float(textureScaleS) / 2097152.0f, float(v.t()) * float(textureScaleT) / 2097152.0f});
        }
        else {
            workload.srcTc.insert(workload.srcTc.end(), {float(textureScaleS), float(textureScaleT)});
        }
    }
}

// Common end of the three vertex loads, once the slots are filled. stride is the size of one
// source vertex in bytes and is used to find the vertex's number in a source array. extended says
// that the velocities have already been appended.
void RSP::processVertices(uint32_t physicalAddress, uint32_t firstSlot, uint32_t endSlot, uint32_t stride, bool extended) {
    Workload &workload = state->currentWorkload();
    const GBI *gbi = boundGBI(state);
    const uint8_t pointLighting = gbi != nullptr ? gbi->pointLighting : 0;
    const uint8_t vertexAlphaFeature = gbi != nullptr ? gbi->vertexAlphaFeature : 0;
    const uint32_t mode = currentGeometryMode();

    // These calls settle the indices that recordVertices stamps on each vertex, so they come
    // first, and the matrix group precedes the world transform that refers to it.
    recordMatrixGroup(workload);
    recordWorldTransform(workload);
    recordProjection();
    recordLights(workload, mode, pointLighting);
    recordFog(workload, mode);
    recordLookAt(workload, mode, vertexAlphaFeature);
    const uint32_t firstVertex = workload.vertexCount();
    recordVertices(workload, firstSlot, endSlot, extended);
    const uint32_t loaded = endSlot - firstSlot;
    if ((mode & GLighting) && (mode & GTextureGen) && vertexAlphaFeature == 1) {
        applyVertexAlpha(workload, firstVertex, firstSlot, loaded);
    }
    // Has to follow recordVertices, whose entries it overwrites, and precede recordCPUPositions,
    // which reads the result.
    readVertexSourceArrays(workload, physicalAddress, loaded, stride);
    recordCPUPositions(workload, firstVertex, loaded);
    recordTextureCoordinates(workload, firstSlot, loaded);
}

// ---- Vertices kept over a full sync ------------------------------------------------------

template <typename T, size_t N>
static void copyEntry(const std::vector<T> &list, uint32_t index, T (&out)[N]) {
    // The width comes from the size of the output array: index 5 into a three-float array starts
    // at element 15.
    std::copy_n(list.begin() + ptrdiff_t(size_t(index) * N), N, out);
}

// Copies every loaded vertex, and the records it refers to, out of the current workload, then
// marks those slots stale. refreshStaleSlot puts a vertex into a later workload when it is first
// needed, so unused slots add nothing there. This must run while the workload still holds the
// vertices.
void RSP::markVerticesStale() {
    const Workload &workload = state->currentWorkload();
    std::vector<KeptRecords> records;
    // Record sets found so far: by their indices in the workload, or by their earlier kept index
    // for slots that stayed stale through the whole frame.
    std::map<std::array<uint32_t, 5>, uint32_t> fromWorkload;
    // Maps a position in the old keptRecords to its position in the new list.
    std::map<uint32_t, uint32_t> fromKept;
    std::map<uint32_t, uint32_t> slotOfVertex;
    for (uint32_t slot = 0; slot < uint32_t(VertexSlots); slot++) {
        if (!loadedSlots.test(slot)) {
            continue;
        }
        KeptVertex &kept = keptVertices[slot];
        if (staleSlots.test(slot)) {
            // The slot was not used since the last call, so its kept vertex is still current and
            // just its records move. The size is read before the push, so it is the position the
            // push fills.
            const auto [found, added] = fromKept.try_emplace(kept.records, uint32_t(records.size()));
            if (added) {
                records.push_back(keptRecords[kept.records]);
                // The copy may have been appended to the workload now ending; the next one does
                // not have it yet.
                records.back().appended = false;
            }
            kept.records = found->second;
            continue;
        }
        const uint32_t index = vertexIndex[slot];
        // The index does not belong to this workload, so there is nothing to copy and the slot
        // stops counting as loaded.
        if (index >= workload.vertexCount()) {
            loadedSlots.reset(slot);
            continue;
        }
        copyEntry(workload.srcPos, index, kept.pos);
        copyEntry(workload.srcVel, index, kept.vel);
        copyEntry(workload.srcTc, index, kept.tc);
        copyEntry(workload.srcTcVel, index, kept.tcVel);
        copyEntry(workload.srcCol, index, kept.col);
        kept.transformed = workload.transformedPositions[index];
        kept.screen = workload.screenPositions[index];
        // The two mode bits are kept with the vertex; refreshStaleSlot joins them to the record's
        // new position.
        kept.lookAtMode = workload.srcLookAtIndices[index] & 3;
        kept.modified[0] = kept.modified[1] = false;
        // Used after the loop to match position modifications with the slots whose vertices they
        // belong to.
        slotOfVertex[index] = slot;

        const uint32_t world = workload.srcWorldIndices[index];
        const uint32_t light = workload.srcLightIndices[index];
        const uint32_t lightCount = workload.srcLightCounts[index];
        const uint32_t fogRecord = workload.srcFogIndices[index];
        const uint32_t lookAtRecord = workload.srcLookAtIndices[index];
        const auto [found, added] = fromWorkload.try_emplace({world, light, lightCount, fogRecord, lookAtRecord >> 2}, uint32_t(records.size()));
        // On a new key this is the position that the emplace_back below fills; on a known key the
        // records have already been copied.
        kept.records = found->second;
        if (!added) {
            continue;
        }
        KeptRecords &r = records.emplace_back();
        if (world < workload.worldTransforms.size()) {
            r.world = workload.worldTransforms[world];
            const uint32_t group = world < workload.worldTransformGroups.size() ? workload.worldTransformGroups[world] : 0;
            r.group = group < workload.transformGroups.size() ? workload.transformGroups[group] : MatrixGroup();
            r.segmented = world < workload.worldTransformSegmentedAddresses.size() ? workload.worldTransformSegmentedAddresses[world] : 0;
            r.physical = world < workload.worldTransformPhysicalAddresses.size() ? workload.worldTransformPhysicalAddresses[world] : 0;
        }
        // lightCount grows with each light copied, so it cannot exceed the lights that were really
        // there: a count of 3 with two records left ends at 2.
        for (uint32_t i = 0; i < std::min<uint32_t>(lightCount, LightSlots) && light + i < workload.rspLights.size(); i++) {
            r.lights[i] = workload.rspLights[light + i];
            r.lightCount = uint8_t(i + 1);
        }
        // Fog indices are one higher than the record's position, so 0 means none and the position
        // is fogRecord - 1.
        r.hasFog = fogRecord != 0 && fogRecord - 1 < workload.rspFogs.size();
        if (r.hasFog) {
            r.fog = workload.rspFogs[fogRecord - 1];
        }
        r.hasLookAt = lookAtRecord != 0 && (lookAtRecord >> 2) < workload.rspLookAts.size();
        if (r.hasLookAt) {
            r.lookAt = workload.rspLookAts[lookAtRecord >> 2];
        }
    }
    if (!slotOfVertex.empty()) {
        for (const ModifyPosition &modify : workload.srcModifyPos) {
            // An entry's index is twice the vertex index, plus 1 for depth: 13 is the depth of
            // vertex 6. Entries are visited in order, so the last change to a vertex wins.
            const auto slot = slotOfVertex.find(modify.index >> 1);
            if (slot != slotOfVertex.end()) {
                KeptVertex &kept = keptVertices[slot->second];
                kept.modified[modify.index & 1] = true;
                kept.modifyValue[modify.index & 1] = modify.value;
            }
        }
    }
    // Replaced after the loop, because stale slots still read their records from the old list.
    keptRecords = std::move(records);
    staleSlots = loadedSlots;
}

// Appends a stale slot's kept vertex, and once the records it refers to, to the current workload.
void RSP::refreshStaleSlot(uint32_t slot) {
    // Does nothing for a slot that is up to date, so callers can call it before each use.
    // loadedSlots need not be set again, since stale slots are a copy of the loaded ones.
    if (slot >= uint32_t(VertexSlots) || !staleSlots.test(slot)) {
        return;
    }
    Workload &workload = state->currentWorkload();
    // The vertex is stamped with viewProjIndex below, so a pending projection or viewport change
    // must be recorded first, as recordProjection does for a load.
    if (pairProjectionIndex < 0 || projectionChanged || viewportChanged) {
        state->flush();
        addProjection(projectionType());
    }
    const KeptVertex &kept = keptVertices[slot];
    KeptRecords &r = keptRecords[kept.records];
    // Slots that share records append them once; the later ones reuse the indices stored in r.
    if (!r.appended) {
        r.worldIndex = uint16_t(workload.worldTransforms.size());
        workload.worldTransforms.push_back(r.world);
        workload.worldTransformIndices.emplace(r.physical, uint32_t(workload.worldTransformGroups.size()));
        // The group is pushed on the next line, so the size read here is its position.
        workload.worldTransformGroups.push_back(uint32_t(workload.transformGroups.size()));
        workload.transformGroups.push_back(r.group);
        workload.worldTransformSegmentedAddresses.push_back(r.segmented);
        workload.worldTransformPhysicalAddresses.push_back(r.physical);
        workload.worldTransformVertexStarts.push_back(workload.vertexCount());
        r.lightIndex = uint16_t(workload.rspLights.size());
        workload.rspLights.insert(workload.rspLights.end(), r.lights.begin(), r.lights.begin() + r.lightCount);
        if (r.lightCount > 0) {
            state->updateDrawStatusAttribute(DrawAttribute::Lights);
        }
        if (r.hasFog) {
            // One above the position, as in recordFog: with three records present the new one is
            // index 4.
            r.fogIndex = uint16_t(workload.rspFogs.size() + 1);
            workload.rspFogs.push_back(r.fog);
        }
        if (r.hasLookAt) {
            // The shift leaves the low two bits free for each vertex's own lookAtMode.
            r.lookAtIndex = uint16_t(workload.rspLookAts.size() << 2);
            workload.rspLookAts.push_back(r.lookAt);
        }
        r.appended = true;
    }
    workload.srcPos.insert(workload.srcPos.end(), std::begin(kept.pos), std::end(kept.pos));
    workload.srcVel.insert(workload.srcVel.end(), std::begin(kept.vel), std::end(kept.vel));
    workload.srcTc.insert(workload.srcTc.end(), std::begin(kept.tc), std::end(kept.tc));
    workload.srcTcVel.insert(workload.srcTcVel.end(), std::begin(kept.tcVel), std::end(kept.tcVel));
    workload.srcCol.insert(workload.srcCol.end(), std::begin(kept.col), std::end(kept.col));
    workload.srcViewProjIndices.push_back(viewProjIndex);
    workload.srcWorldIndices.push_back(r.worldIndex);
    workload.srcFogIndices.push_back(r.hasFog ? r.fogIndex : 0);
    workload.srcLightIndices.push_back(r.lightCount > 0 ? r.lightIndex : 0);
    workload.srcLightCounts.push_back(r.lightCount);
    workload.srcLookAtIndices.push_back(r.hasLookAt ? uint16_t(r.lookAtIndex | kept.lookAtMode) : 0);
    // The positions computed at the original load are reused, so matrix changes made since then do
    // not move the vertex.
    workload.transformedPositions.push_back(kept.transformed);
    workload.screenPositions.push_back(kept.screen);
    const uint32_t index = workload.vertexCount() - 1;
    for (uint32_t i = 0; i < 2; i++) {
        // Earlier position changes are issued again for the new index: vertex 10 gets entries 20
        // and 21.
        if (kept.modified[i]) {
            workload.srcModifyPos.push_back({index * 2 + i, kept.modifyValue[i]});
        }
    }
    vertexIndex[slot] = index;
    triangleUse.reset(slot);
    staleSlots.reset(slot);
}

// ---- Lights, look-at, fog ---------------------------------------------------------------

void RSP::setLight(uint32_t index, uint32_t address) {
    // Light indices come from game data; only eight lights exist.
    if (index >= uint32_t(LightSlots)) {
        return;
    }
    const uint32_t *words = readWords(fromSegmented(address), 4);
    if (words == nullptr) {
        return;
    }
    // The words are stored undecoded, because whether they describe a point light depends on the
    // geometry mode when recordLights runs.
    std::copy(words, words + 4, lights[index].words);
    lightsChanged = true;
}

void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= uint32_t(LightSlots)) {
        return;
    }
    // Whole words are replaced, so the low bytes that recordLights reads as kc and kl change along
    // with the colour.
    lights[index].words[0] = color;
    lights[index].words[1] = color;
    lightsChanged = true;
}

void RSP::setLightCount(uint32_t count) {
    // Kept to 8 bits here; recordLights limits it to the available entries.
    lightCount = count & 0xFF;
    lightsChanged = true;
}

static void normalizeOrZero(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left at zero, as dividing by its length would give NaN.
    if (length > 0.0f) {
        for (int i = 0; i < 3; i++) {
            v[i] /= length;
        }
    }
}

void RSP::setLookAt(uint32_t which, uint32_t address) {
    const uint32_t *words = readWords(fromSegmented(address), 4);
    if (words == nullptr || which > 1) {
        return;
    }
    // The direction sits in the top three bytes of word 2 as signed values, the same place as in a
    // directional light.
    float direction[3] = {float(int8_t(words[2] >> 24)), float(int8_t(words[2] >> 16)), float(int8_t(words[2] >> 8))};
    normalizeOrZero(direction);
    std::copy(direction, direction + 3, which == 0 ? lookAt.x : lookAt.y);
    lookAtChanged = true;
}

// The vectors are stored as given; unlike setLookAt, nothing is normalized here.
void RSP::setLookAtVectors(const float x[3], const float y[3]) {
    std::copy(x, x + 3, lookAt.x);
    std::copy(y, y + 3, lookAt.y);
    lookAtChanged = true;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fog.mul = float(multiplier);
    fog.offset = float(offset);
    fogChanged = true;
}

void RSP::setVertexAlphaDirection(uint32_t address) {
    const uint32_t *words = readWords(fromSegmented(address), 4);
    if (words == nullptr) {
        return;
    }
    // Three signed 16-bit halves, starting at word 2. No changed flag is needed, since
    // applyVertexAlpha reads the direction on each load and normalizes it again after the matrix.
    float direction[3] = {float(int16_t(words[2] >> 16)), float(int16_t(words[2])), float(int16_t(words[3] >> 16))};
    normalizeOrZero(direction);
    std::copy(direction, direction + 3, vertexAlphaDirection);
}

// ---- Modification and branches ----------------------------------------------------------

template <typename T>
static void repeatEntry(std::vector<T> &list, uint32_t index, uint32_t width) {
    const size_t at = size_t(index) * width;
    // An entry that is not there yields new default values, so the list still grows by one vertex.
    if (at + width > list.size()) {
        list.resize(list.size() + width);
        return;
    }
    for (uint32_t i = 0; i < width; i++) {
        // push_back accepts an element of its own vector, even when the vector has to reallocate.
        list.push_back(list[at + i]);
    }
}

void RSP::modifyVertex(uint32_t slot, uint32_t field, uint32_t value) {
    if (slot >= uint32_t(VertexSlots)) {
        return;
    }
    // After this, a slot that was stale has an index in the current workload, which the bounds
    // check below then tests.
    refreshStaleSlot(slot);
    Workload &workload = state->currentWorkload();
    if (vertexIndex[slot] >= workload.vertexCount()) {
        return;
    }
    // The whole vertex is repeated in each parallel array and the slot moves to the copy. A second
    // change before the next triangle finds the bit clear and edits that copy in place.
    if (triangleUse.test(slot)) {
        // Triangles already emitted keep the old values.
        const uint32_t old = vertexIndex[slot];
        repeatEntry(workload.srcPos, old, 3);
        repeatEntry(workload.srcVel, old, 3);
        repeatEntry(workload.srcTc, old, 2);
        repeatEntry(workload.srcTcVel, old, 2);
        repeatEntry(workload.srcCol, old, 4);
        repeatEntry(workload.srcViewProjIndices, old, 1);
        repeatEntry(workload.srcWorldIndices, old, 1);
        repeatEntry(workload.srcFogIndices, old, 1);
        repeatEntry(workload.srcLightIndices, old, 1);
        repeatEntry(workload.srcLightCounts, old, 1);
        repeatEntry(workload.srcLookAtIndices, old, 1);
        repeatEntry(workload.transformedPositions, old, 1);
        repeatEntry(workload.screenPositions, old, 1);
        vertexIndex[slot] = workload.vertexCount() - 1;
        triangleUse.reset(slot);
        loadedSlots.set(slot);
        staleSlots.reset(slot);
    }
    const uint32_t index = vertexIndex[slot];
    switch (field) {
    case 0x10:
        for (int i = 0; i < 4; i++) {
            workload.srcCol[size_t(index) * 4 + i] = uint8_t(value >> (24 - 8 * i));
        }
        // The given colour is final, so the vertex drops its fog and lights; 0 means none for the
        // fog index and for the light count.
        workload.srcFogIndices[index] = 0;
        workload.srcLightIndices[index] = 0;
        workload.srcLightCounts[index] = 0;
        break;
    case 0x14:
        // Five fraction bits, so 64 becomes 2.0; the texture scale is not applied.
        workload.srcTc[size_t(index) * 2] = float(value >> 16) / 32.0f;
        workload.srcTc[size_t(index) * 2 + 1] = float(int16_t(value)) / 32.0f;
        // Without a look-at index the stored coordinates are used instead of generated ones.
        workload.srcLookAtIndices[index] = 0;
        break;
    case 0x18:
        // Even entries carry x and y, odd ones z. The CPU copy of the screen position is changed
        // too, so that culling and branchZ see the new place.
        workload.srcModifyPos.push_back({index * 2, value});
        workload.screenPositions[index][0] = float(value >> 16) / 4.0f;
        workload.screenPositions[index][1] = float(int16_t(value)) / 4.0f;
        break;
    case 0x1C:
        workload.srcModifyPos.push_back({index * 2 + 1, value});
        // The depth has sixteen fraction bits, so 0x8000 becomes 0.5.
        workload.screenPositions[index][2] = float(value) / 65536.0f;
        break;
    default:
        break;
    }
}

// Jumps when the vertex is nearer than the given depth, or without any test when the configuration
// or the display list forces branches.
void RSP::branchZ(uint32_t address, uint32_t slot, uint32_t depth, GBICommand **cursor) {
    bool taken = state->enhancementConfig().forceBranch || forceBranch;
    if (!taken) {
        const Workload &workload = state->currentWorkload();
        const uint32_t index = vertexIndex[slot % VertexSlots];
        // setViewportWithAlign divides depth by 1024, so it is scaled back here. Depth 0x01000000
        // is 256.0: a vertex at 0.2 gives 204.8 and the branch is taken, one at 0.5 gives 512 and
        // it is not. An index outside the workload does not branch.
        taken = index < workload.screenPositions.size() && double(depth) / 65536.0 > double(workload.screenPositions[index][2]) * 1024.0;
    }
    if (taken) {
        handlers::jumpTo(state, cursor, fromSegmented(address));
    }
}

void RSP::branchW(uint32_t address, uint32_t slot, uint32_t value, GBICommand **cursor) {
    bool taken = state->enhancementConfig().forceBranch || forceBranch;
    if (!taken) {
        const Workload &workload = state->currentWorkload();
        const uint32_t index = vertexIndex[slot % VertexSlots];
        // Compares the w from before the perspective division: 100 against a value of 200
        // branches. Double holds each 32-bit value exactly, which float would not.
        taken = index < workload.transformedPositions.size() && double(workload.transformedPositions[index][3]) < double(value);
    }
    if (taken) {
        handlers::jumpTo(state, cursor, fromSegmented(address));
    }
}

} // namespace Tolvo

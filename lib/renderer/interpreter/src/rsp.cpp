/*
 * Holds the state that display list commands change on the geometry side: matrix stacks, segment
 * bases, viewports, clip ratios and matrix groups, with the triangle and vertex halves of the
 * class working on the same members. Game addresses go through the segment table and then a
 * checked RDRAM read, and a command whose read fails leaves the state as it was. Commands here
 * mostly store a value and raise a changed flag; the next vertex load or triangle turns the
 * flagged state into workload records and clears the flag. Each stack is read at count - 1, so its
 * count must stay at 1 or more. The masks from setGBI have to be in place before matrix commands
 * can be told apart.
 */
#include "tolvo/rsp.h"

#include "tolvo/gbi.h"
#include "tolvo/rdp.h"
#include "tolvo/state.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Tolvo {

// The two group stacks are filled whole here because reset, through setDefaults, rewrites just
// their bottom entries.
RSP::RSP(State *state) : state(state) {
    std::fill(std::begin(worldGroups), std::end(worldGroups), MatrixGroup());
    std::fill(std::begin(projectionGroups), std::end(projectionGroups), MatrixGroup());
    reset();
}

// Stack counts start at 1 because the top is read at count - 1. For the projection, viewport and
// mode stacks it is enough to set entry 0, as a push copies the top before the new entry can be
// read. The masks that setGBI derives are left alone.
void RSP::reset() {
    modelviewCount = projectionCount = viewportCount = geometryModeCount = otherModeCount = 1;
    triangleUse.reset();
    loadedSlots.reset();
    staleSlots.reset();
    std::fill(std::begin(modelview), std::end(modelview), float4x4());
    std::fill(std::begin(modelviewSegmented), std::end(modelviewSegmented), 0u);
    std::fill(std::begin(modelviewPhysical), std::end(modelviewPhysical), 0u);
    view[0] = projection[0] = combined[0] = combinedInverse[0] = float4x4();
    std::fill(std::begin(vertexSlots), std::end(vertexSlots), RSPVertex());
    std::fill(std::begin(vertexIndex), std::end(vertexIndex), 0u);
    std::fill(std::begin(lights), std::end(lights), RSPLightSource());
    std::fill(std::begin(segments), std::end(segments), 0u);
    viewports[0] = RSPViewport{{0, 0, 0}, 0, {0, 0, 0}, 0};
    // With these ratios the clip rectangle equals the viewport: for translate 160 and scale 160, x
    // runs from 160 - 1 * 160 = 0 to 160 + 1 * 160 = 320.
    clipRatios[0] = clipRatios[1] = 1;
    clipRatios[2] = clipRatios[3] = -1;
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    viewProjIndex = worldIndex = fogIndex = lightIndex = lookAtIndex = 0;
    vertexLightCount = 0;
    // A negative index means that no projection has been added yet, so the first vertex load adds
    // one even though projectionChanged is false.
    pairProjectionIndex = -1;
    projectionChanged = combinedInverseValid = viewportChanged = lightsChanged = false;
    fog = RSPFog();
    lookAt = RSPLookAt();
    modelViewProjection = float4x4();
    mvpChanged = mvpForced = false;
    lightCount = 0;
    fogRecordIndex = firstLightRecord = lightRecordCount = lookAtRecordIndex = 0;
    std::fill(std::begin(vertexAlphaDirection), std::end(vertexAlphaDirection), 0.0f);
    vertexAlphaTable = 0;
    otherModes[0] = OtherMode{0, 0x00080CFF};
    geometryModes[0] = 0x00800000;
    // Raised so that the first load with fog or texture generation on appends a record before it
    // stores an index to it.
    fogChanged = true;
    lookAtChanged = true;
    setDefaults();
}

// State of the extended commands. The bottom group entries are written here and the counts go back
// to 1.
void RSP::setDefaults() {
    vertexZTestMode = 0;
    vertexZTestIndex = 0;
    viewportAlignOrigin = 2048;
    viewportAlignOffsetX = viewportAlignOffsetY = 0;
    viewportOrigins[0] = 2048;
    worldGroups[0] = projectionGroups[0] = MatrixGroup();
    worldGroupCount = projectionGroupCount = 1;
    worldGroupChanged = projectionGroupChanged = false;
    worldGroupIndex = projectionGroupIndex = 0;
    // Identity matrices leave the products in recordWorldTransform and addProjection unchanged
    // until an extended matrix is loaded. lightTransform below is the matching three-row identity.
    extendedFirst = extendedSecond = extendedProduct = float4x4::identity();
    extendedFirstInverse = extendedSecondInverse = extendedProductInverse = float4x4::identity();
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 4; column++) {
            lightTransform[row][column] = row == column ? 1.0f : 0.0f;
        }
    }
    for (int i = 0; i < 2; i++) {
        vertexSourceEnabled[i] = false;
        vertexSourceAddress[i] = vertexSourceBase[i] = 0;
    }
    forceBranch = false;
}

void RSP::setGBI(GBI *gbi) {
    // The setting sits in bits 8 to 15 of the flags; setNoN can replace it later.
    noNearClipping = uint8_t(gbi->flags >> 8);
    // Missing keys read as 0, as the map's subscript inserts them.
    cullBothMask = uint32_t(gbi->constants[int(GBIConstant::CullBoth)]);
    // A mask of 0 makes its bit test false, so a GBI without the push constant, for example,
    // simply does not push. Comparisons with == need their own check for 0, as in drawIndexedTri.
    cullFrontMask = uint32_t(gbi->constants[int(GBIConstant::CullFront)]);
    mtxProjectionMask = uint32_t(gbi->constants[int(GBIConstant::MtxProjection)]);
    mtxLoadMask = uint32_t(gbi->constants[int(GBIConstant::MtxLoad)]);
    mtxPushMask = uint32_t(gbi->constants[int(GBIConstant::MtxPush)]);
    shadingSmoothMask = uint32_t(gbi->constants[int(GBIConstant::ShadingSmooth)]);
}

// Bits 24 to 27 pick the segment and the low 24 bits are the offset. With segments[6] =
// 0x00200000, address 0x06001234 becomes 0x00201234. The sum is not masked here. With extended
// addressing on, an address with the top bit set passes through unchanged.
uint32_t RSP::fromSegmentedUnmasked(uint32_t address) const {
    if ((address & 0x80000000u) && state->extendedAddressing) {
        return address;
    }
    return (address & 0x00FFFFFFu) + segments[(address >> 24) & 15];
}

// Ordinary addresses are cut to 24 bits and rounded down to 8 bytes, so 0x00201234 becomes
// 0x00201230. Extended addresses lose just the top bit and keep their low bits, so they may be
// unaligned.
uint32_t RSP::fromSegmented(uint32_t address) const {
    const uint32_t physical = fromSegmentedUnmasked(address);
    if ((physical & 0x80000000u) && state->extendedAddressing) {
        return physical & 0x7FFFFFFFu;
    }
    return physical & 0x00FFFFF8u;
}

// Returns null for an address that is not word aligned or a range that fails the RDRAM check, so
// callers test the result before they change anything. The count is widened to 64 bits so that the
// byte size cannot wrap.
const uint32_t *RSP::readWords(uint32_t physical, uint32_t count) const {
    if ((physical & 3) != 0) {
        return nullptr;
    }
    return reinterpret_cast<const uint32_t *>(state->checkedRdramPointer(physical, uint64_t(count) * 4));
}

// ---- Matrices ---------------------------------------------------------------------------

void RSP::matrix(uint32_t address, uint8_t params) {
    // A failed read skips the whole command, including its push, so the stack depth stays the
    // same.
    const uint32_t *words = readWords(fromSegmented(address), 16);
    if (words != nullptr) {
        applyMatrix(Math::fixedMatrixToFloat(words), address, params);
    }
}

static float4x4 floatMatrix(const uint32_t *words) {
    float4x4 m;
    for (int i = 0; i < 16; i++) {
        m.m[i / 4][i % 4] = std::bit_cast<float>(words[i]);
    }
    return m;
}

void RSP::matrixFloat(uint32_t address, uint8_t params) {
    const uint32_t *words = readWords(fromSegmented(address), 16);
    if (words != nullptr) {
        applyMatrix(floatMatrix(words), address, params);
    }
}

// Vertices are row vectors, so a new matrix is multiplied on the left and acts on the vertex
// before the matrices already there. The two branches keep separate stacks, but both make the
// model-view-projection product out of date.
void RSP::applyMatrix(const float4x4 &m, uint32_t address, uint8_t params) {
    const uint32_t p = params;
    if (p & mtxProjectionMask) {
        const int i = projectionCount - 1;
        if (p & mtxLoadMask) {
            combined[i] = m;
            // combined keeps the matrix exactly as loaded in both cases; the split affects just
            // the view and projection parts. Without a split the view part is reset to identity so
            // that nothing of the previous view remains.
            if (Math::needsDecomposition(m)) {
                Math::decomposeViewProjection(m, view[i], projection[i]);
            }
            else {
                projection[i] = m;
                view[i] = float4x4::identity();
            }
        }
        else {
            combined[i] = m * combined[i];
            // The factor goes into one of the two parts, while combined, which vertex positions
            // are computed from, has already taken it.
            if (Math::isOrthographicProjection(m) && !Math::isIdentity(m)) {
                view[i] = m * view[i];
            }
            else {
                projection[i] = m * projection[i];
            }
        }
        // The physical address becomes the key under which addProjection files the transform,
        // which is how setMatrixGroup finds it again for an edit.
        projectionSegmented[i] = address;
        projectionPhysical[i] = fromSegmented(address);
        projectionChanged = true;
        // The cached inverse belongs to the old top. recordWorldTransform recomputes it when a
        // forced matrix needs it.
        combinedInverseValid = false;
    }
    else {
        // At the stack's limit the push is dropped and the command works on the top.
        if ((p & mtxPushMask) && modelviewCount < ModelviewStackSize) {
            // Copying the top lets a multiply build on the parent matrix while a later pop brings
            // the parent back untouched.
            modelview[modelviewCount] = modelview[modelviewCount - 1];
            modelviewCount++;
        }
        const int top = modelviewCount - 1;
        modelview[top] = (p & mtxLoadMask) ? m : m * modelview[top];
        modelviewSegmented[top] = address;
        modelviewPhysical[top] = fromSegmented(address);
    }
    mvpChanged = true;
}

// The bottom matrix stays however large the count is. A pop that removes nothing leaves mvpChanged
// alone and so causes no new world transform.
void RSP::popMatrix(uint32_t count) {
    for (uint32_t i = 0; i < count && modelviewCount > 1; i++) {
        modelviewCount--;
        mvpChanged = true;
    }
}

// Copies each of the parallel arrays that projectionCount indexes. The new top equals the old one,
// so no flag is raised, and copying the inverse too keeps combinedInverseValid true for the new
// top.
void RSP::pushProjectionMatrix() {
    if (projectionCount >= StackSize) {
        return;
    }
    const int from = projectionCount - 1, to = projectionCount;
    view[to] = view[from];
    projection[to] = projection[from];
    combined[to] = combined[from];
    combinedInverse[to] = combinedInverse[from];
    projectionSegmented[to] = projectionSegmented[from];
    projectionPhysical[to] = projectionPhysical[from];
    projectionCount++;
}

void RSP::popProjectionMatrix() {
    if (projectionCount > 1) {
        projectionCount--;
        mvpChanged = true;
        projectionChanged = true;
        // One flag covers the whole stack and says nothing about the entry now on top, so it has
        // to be cleared.
        combinedInverseValid = false;
    }
}

// Patches two neighbouring 16-bit halves of a matrix. After adding 128, bytes 0 to 63 address the
// modelview top, 64 to 127 the combined projection and 128 to 191 the product. Offset 0x26 gives
// 166, so byte 38 of the product: row 0, column 3, fraction part.
void RSP::insertMatrix(uint16_t offset, uint32_t value) {
    uint32_t d = (uint32_t(offset) + 128) & 0xFFFF;
    if (d > 191) {
        return;
    }
    float4x4 *target;
    if (d >= 128) {
        target = &modelViewProjection;
        mvpForced = true;
        d -= 128;
    }
    else if (d < 64) {
        target = &modelview[modelviewCount - 1];
    }
    else {
        target = &combined[projectionCount - 1];
        projectionChanged = true;
        combinedInverseValid = false;
        d -= 64;
    }
    // A row is 8 bytes and an element 2. The first 32 bytes of a matrix hold the integer halves
    // and the next 32 the fractions, which is why row is taken modulo 32.
    const int row = int((d % 32) >> 3);
    const int column = int((d >> 1) & 3);
    const bool integer = d < 32;
    auto write = [&](int c, uint16_t half) {
        // A word at an odd element names a second element past the row; that half is dropped.
        if (c > 3) {
            return;
        }
        if (integer) {
            Math::setMatrixInteger(*target, row, c, int16_t(half));
        }
        else {
            Math::setMatrixFraction(*target, row, c, half);
        }
    };
    write(column, uint16_t(value >> 16));
    write(column + 1, uint16_t(value & 0xFFFF));
}

void RSP::forceMatrix(uint32_t address) {
    const uint32_t *words = readWords(fromSegmented(address), 16);
    if (words == nullptr) {
        return;
    }
    modelViewProjection = Math::fixedMatrixToFloat(words);
    // Clearing mvpChanged drops any pending recomputation, which would otherwise overwrite the
    // forced matrix at the next vertex load.
    mvpChanged = false;
    mvpForced = true;
}

void RSP::computeModelViewProjection() {
    modelViewProjection = modelview[modelviewCount - 1] * combined[projectionCount - 1];
    mvpChanged = false;
    mvpForced = false;
}

// The matrix and inverse arguments refer to extendedFirst or extendedSecond and their inverses, so
// they must be written before the product below is formed from the two members.
void RSP::loadExtendedMatrix(uint32_t address, float4x4 &matrix, float4x4 &inverse) {
    const uint32_t *words = readWords(fromSegmented(address), 16);
    if (words == nullptr) {
        return;
    }
    matrix = floatMatrix(words);
    inverse = Math::inverse(matrix);
    extendedProduct = extendedFirst * extendedSecond;
    for (int row = 0; row < 3; row++) {
        std::copy(extendedProduct.m[row], extendedProduct.m[row] + 4, lightTransform[row]);
    }
    extendedProductInverse = Math::inverse(extendedProduct);
    // World transforms, projections, lights and look-at vectors are all recorded with these
    // matrices multiplied in, so each needs a new record.
    projectionChanged = mvpChanged = lightsChanged = lookAtChanged = true;
}

void RSP::loadExtendedMatrixFirst(uint32_t address) {
    loadExtendedMatrix(address, extendedFirst, extendedFirstInverse);
}

void RSP::loadExtendedMatrixSecond(uint32_t address) {
    loadExtendedMatrix(address, extendedSecond, extendedSecondInverse);
}

// ---- Matrix groups ----------------------------------------------------------------------

static void copySettings(MatrixGroup &to, const MatrixGroup &from) {
    // The id is saved around the assignment because the settings carry an id of their own that
    // must not replace it.
    const uint32_t id = to.id;
    to = from;
    to.id = id;
}

// Normally replaces the top group, after an optional push; at the stack's limit the push is
// dropped and the top is overwritten. When both edit and editOnly are set, id is instead the
// segmented address of a matrix, and the groups of transforms already recorded from it are
// changed.
void RSP::setMatrixGroup(uint32_t id, bool push, bool isProjection, const MatrixGroup &settings, bool edit, bool editOnly) {
    if (!(edit && editOnly)) {
        MatrixGroup *stack = isProjection ? projectionGroups : worldGroups;
        int32_t &count = isProjection ? projectionGroupCount : worldGroupCount;
        if (push && count < MatrixGroupStackSize) {
            count++;
        }
        copySettings(stack[count - 1], settings);
        stack[count - 1].id = id;
        (isProjection ? projectionGroupChanged : worldGroupChanged) = true;
        return;
    }
    Workload &workload = state->currentWorkload();
    const uint32_t physical = fromSegmented(id);
    const std::multimap<uint32_t, uint32_t> &indices = isProjection ? workload.viewProjTransformIndices : workload.worldTransformIndices;
    const std::vector<uint32_t> &groupIndices = isProjection ? workload.viewProjTransformGroups : workload.worldTransformGroups;
    // One address can have been recorded several times in a workload, so every match is visited.
    auto [begin, end] = indices.equal_range(physical);
    for (auto it = begin; it != end; ++it) {
        if (it->second >= groupIndices.size() || groupIndices[it->second] >= workload.transformGroups.size()) {
            continue;
        }
        MatrixGroup &group = workload.transformGroups[groupIndices[it->second]];
        if (group.editable == 1) {
            copySettings(group, settings);
        }
    }
}

void RSP::popMatrixGroups(uint32_t count, bool isProjection) {
    int32_t &groups = isProjection ? projectionGroupCount : worldGroupCount;
    for (uint32_t i = 0; i < count && groups >= 2; i++) {
        groups--;
        (isProjection ? projectionGroupChanged : worldGroupChanged) = true;
    }
}

// ---- Viewports and clip ratios ----------------------------------------------------------

void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    // Kept for later setViewport calls; the current viewport does not move.
    viewportAlignOrigin = origin;
    viewportAlignOffsetX = offsetX;
    viewportAlignOffsetY = offsetY;
}

void RSP::setViewport(uint32_t address) {
    setViewportWithAlign(address, viewportAlignOrigin, viewportAlignOffsetX, viewportAlignOffsetY);
}

void RSP::setViewportWithAlign(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint32_t *words = readWords(fromSegmented(address), 4);
    if (words == nullptr) {
        return;
    }
    RSPViewport &v = viewports[viewportCount - 1];
    // X and y are in quarter pixels, so 640 becomes 160; z is divided by 1024.
    v.scale[0] = float(int16_t(words[0] >> 16)) / 4.0f;
    v.scale[1] = float(int16_t(words[0])) / 4.0f;
    v.scale[2] = float(int16_t(words[1] >> 16)) / 1024.0f;
    const int32_t translateX = state->rdp->applyOrigin(int16_t(words[2] >> 16), origin);
    // The offset is added before the division, so it is in quarter pixels too: 8 moves the
    // viewport by 2 pixels.
    v.translate[0] = float(translateX + offsetX) / 4.0f;
    v.translate[1] = float(int16_t(words[2]) + offsetY) / 4.0f;
    v.translate[2] = float(int16_t(words[3] >> 16)) / 1024.0f;
    viewportOrigins[viewportCount - 1] = origin;
    viewportChanged = true;
}

// The new top equals the old one, so viewportChanged is not raised; the pop does raise it.
void RSP::pushViewport() {
    if (viewportCount < StackSize) {
        viewports[viewportCount] = viewports[viewportCount - 1];
        viewportOrigins[viewportCount] = viewportOrigins[viewportCount - 1];
        viewportCount++;
    }
}

void RSP::popViewport() {
    if (viewportCount > 1) {
        viewportCount--;
        viewportChanged = true;
    }
}

void RSP::setClipRatio(uint32_t index, int16_t value) {
    // The move-word offsets come from game data; only the four ratios exist.
    if (index < 4) {
        clipRatios[index] = value;
        viewportChanged = true;
    }
}

// A ratio of 2 stores 2, 2, -2, -2. The negation is done in int, so -32768 wraps back to -32768 on
// the way into int16_t.
void RSP::setClipRatioAll(int16_t ratio) {
    clipRatios[0] = clipRatios[1] = ratio;
    clipRatios[2] = clipRatios[3] = int16_t(-ratio);
    viewportChanged = true;
}

// ---- Images -----------------------------------------------------------------------------

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    // The unmasked address is passed on, so its low three bits reach the RDP, unlike addresses
    // that go through fromSegmented.
    state->rdp->setColorImage(fmt, siz, width, fromSegmentedUnmasked(segmentedAddress));
}

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmentedUnmasked(segmentedAddress));
}

void RSP::setDepthImage(uint32_t segmentedAddress) {
    state->rdp->setDepthImage(fromSegmentedUnmasked(segmentedAddress));
}

} // namespace Tolvo

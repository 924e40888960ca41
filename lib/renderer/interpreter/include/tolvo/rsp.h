#pragma once

// The renderer's model of the geometry microcode: segments, matrix stacks, viewports, vertices,
// lights and the modes of triangles. It records raw inputs and state records in the workload;
// the GPU transforms and lights them.
//
// Index: object, segments, matrices and viewports (rsp.cpp), vertices and lighting
// (rsp_vertices.cpp), triangles and modes (rsp_triangles.cpp).

#include "tolvo/renderer_math.h"
#include "tolvo/rsp_records.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace Tolvo {

class State;
struct GBI;
struct GBICommand;
struct Workload;

// One vertex slot in the console's Vtx layout, as four host-order words.
struct RSPVertex {
    uint32_t words[4] = {};

    int16_t x() const { return int16_t(words[0] >> 16); }
    int16_t y() const { return int16_t(words[0]); }
    int16_t z() const { return int16_t(words[1] >> 16); }
    int16_t s() const { return int16_t(words[2] >> 16); }
    int16_t t() const { return int16_t(words[2]); }
    // r, g, b, a (or nx, ny, nz, a) for i 0 to 3.
    uint8_t color(int i) const { return uint8_t(words[3] >> (24 - 8 * i)); }
};

// One light as it lies in RDRAM: the directional form (col, colc, dir) or the point form
// (col with kc, colc with kl, pos as signed 16-bit with kq).
struct RSPLightSource {
    uint32_t words[4] = {};
};

class RSP {
public:
    static constexpr int ModelviewStackSize = 32;
    static constexpr int StackSize = 16;
    static constexpr int MatrixGroupStackSize = 256;
    static constexpr int VertexSlots = 256;
    static constexpr int LightSlots = 8;

    explicit RSP(State *state);

    // Before every graphics task.
    void reset();
    // The per-frame settings, also restored at every full sync.
    void setDefaults();
    // Takes the bound microcode's NoN flag and bit values.
    void setGBI(GBI *gbi);

    // ---- Segments -------------------------------------------------------------------------
    void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    // Physical address of a segmented one; 31-bit as given when bit 31 is set and extended
    // addressing is on, else 24-bit and 8-byte aligned.
    uint32_t fromSegmented(uint32_t address) const;
    // The same translation without the final mask.
    uint32_t fromSegmentedUnmasked(uint32_t address) const;

    // ---- Matrices -------------------------------------------------------------------------
    void matrix(uint32_t address, uint8_t params);
    void matrixFloat(uint32_t address, uint8_t params);
    void applyMatrix(const float4x4 &m, uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    // Writes one word into the microcode's matrix area (modelview at -128, projection at -64,
    // MVP at 0).
    void insertMatrix(uint16_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void setModelViewProjectionChanged(bool changed) { mvpChanged = changed; }
    void computeModelViewProjection();
    void loadExtendedMatrixFirst(uint32_t address);
    void loadExtendedMatrixSecond(uint32_t address);

    // ---- Matrix groups --------------------------------------------------------------------
    void setMatrixGroup(uint32_t id, bool push, bool projection, const MatrixGroup &settings, bool edit, bool editOnly);
    void popMatrixGroups(uint32_t count, bool projection);

    // ---- Viewports and clip ratios --------------------------------------------------------
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewport(uint32_t address);
    void setViewportWithAlign(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatio(uint32_t index, int16_t value);
    void setClipRatioAll(int16_t ratio);

    // ---- Vertices -------------------------------------------------------------------------
    void setVertex(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexExtended(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexColorBase(uint32_t address) { colorBase = fromSegmented(address); }
    void setVertexSourceArray(bool enabled, uint32_t slot, uint32_t arrayAddress, uint32_t baseAddress);
    void modifyVertex(uint32_t slot, uint32_t field, uint32_t value);
    void branchZ(uint32_t address, uint32_t slot, uint32_t depth, GBICommand **cursor);
    void branchW(uint32_t address, uint32_t slot, uint32_t value, GBICommand **cursor);
    void setForceBranch(bool flag) { forceBranch = flag; }
    // Run at a full sync before the workload is emptied: keeps what each loaded slot appended
    // (the vertex and its transform, light, fog and look-at records), so that the new workload
    // receives the slot again, exactly as loaded, before a triangle or a modification uses it.
    void markVerticesStale();

    // ---- Lights, look-at, fog -------------------------------------------------------------
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t which, uint32_t address);
    void setLookAtVectors(const float x[3], const float y[3]);
    void setFog(int16_t multiplier, int16_t offset);
    void setVertexAlphaDirection(uint32_t address);
    void setVertexAlphaTable(uint32_t address) { vertexAlphaTable = fromSegmented(address); }

    // ---- Triangles and modes --------------------------------------------------------------
    void drawTri(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTri(a, b, c, false); }
    // With raw set the indices are workload vertex indices, else vertex slots.
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool raw);
    void addProjection(uint32_t type);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keep, uint32_t set);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setObjRenderMode(uint32_t value);
    void setNoN(bool flag);
    void beginVertexZTest(uint32_t slot);
    void endVertexZTest();

    // ---- Images forwarded to the RDP ------------------------------------------------------
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t segmentedAddress);
    void setDepthImage(uint32_t segmentedAddress);

    uint32_t currentGeometryMode() const { return geometryModes[geometryModeCount - 1]; }
    // 1 perspective, 2 any other projection.
    uint32_t projectionType() const;

    State *const state;
    float4x4 modelview[ModelviewStackSize];
    uint32_t modelviewSegmented[ModelviewStackSize] = {};
    uint32_t modelviewPhysical[ModelviewStackSize] = {};
    int32_t modelviewCount = 1;
    float4x4 view[StackSize];
    float4x4 projection[StackSize];
    float4x4 combined[StackSize];
    float4x4 combinedInverse[StackSize];
    uint32_t projectionSegmented[StackSize] = {};
    uint32_t projectionPhysical[StackSize] = {};
    int32_t projectionCount = 1;
    uint16_t viewProjIndex = 0;
    uint16_t worldIndex = 0;
    uint16_t fogIndex = 0;
    uint16_t lightIndex = 0;
    uint16_t lookAtIndex = 0;
    uint8_t vertexLightCount = 0;
    bool projectionChanged = false;
    bool combinedInverseValid = false;
    bool viewportChanged = false;
    float4x4 modelViewProjection;
    bool mvpChanged = false;
    bool mvpForced = false;
    int32_t pairProjectionIndex = -1;
    RSPViewport viewports[StackSize];
    int32_t viewportCount = 1;
    int16_t clipRatios[4] = {1, 1, -1, -1};

    RSPVertex vertexSlots[VertexSlots];
    uint32_t vertexIndex[VertexSlots] = {};
    std::bitset<VertexSlots> triangleUse;
    std::bitset<VertexSlots> loadedSlots;
    std::bitset<VertexSlots> staleSlots;
    RSPLightSource lights[LightSlots];
    uint32_t lightCount = 0;
    uint32_t fogRecordIndex = 0;
    uint32_t firstLightRecord = 0;
    uint32_t lightRecordCount = 0;
    uint32_t lookAtRecordIndex = 0;
    uint32_t colorBase = 0;
    bool fogChanged = false;
    bool lightsChanged = false;
    bool lookAtChanged = false;
    RSPLookAt lookAt;
    float vertexAlphaDirection[4] = {};
    uint32_t vertexAlphaTable = 0;
    RSPFog fog;
    uint32_t vertexSourceAddress[2] = {};
    uint32_t vertexSourceBase[2] = {};
    bool vertexSourceEnabled[2] = {};

    struct OtherMode {
        uint32_t low = 0;
        uint32_t high = 0;
    };
    OtherMode otherModes[StackSize];
    int32_t otherModeCount = 1;
    uint32_t geometryModes[StackSize] = {};
    int32_t geometryModeCount = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;
    uint8_t noNearClipping = 0;
    uint8_t vertexZTestMode = 0;
    uint32_t vertexZTestIndex = 0;

    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t mtxProjectionMask = 0;
    uint32_t mtxLoadMask = 0;
    uint32_t mtxPushMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint32_t segments[16] = {};
    uint16_t viewportAlignOrigin = 2048;
    int16_t viewportAlignOffsetX = 0;
    int16_t viewportAlignOffsetY = 0;
    uint16_t viewportOrigins[StackSize] = {};

    MatrixGroup worldGroups[MatrixGroupStackSize];
    int32_t worldGroupCount = 1;
    bool worldGroupChanged = false;
    uint32_t worldGroupIndex = 0;
    MatrixGroup projectionGroups[MatrixGroupStackSize];
    int32_t projectionGroupCount = 1;
    bool projectionGroupChanged = false;
    uint32_t projectionGroupIndex = 0;

    float4x4 extendedFirst;
    float4x4 extendedSecond;
    float4x4 extendedProduct;
    float lightTransform[3][4] = {};
    float4x4 extendedFirstInverse;
    float4x4 extendedSecondInverse;
    float4x4 extendedProductInverse;
    bool forceBranch = false;

    // The S2DEX object scratch record and the object-texture status words (sid 0, 4, 8, 12).
    uint8_t objScratch[256] = {};
    uint32_t objTextureStatus[4] = {};

private:
    // The records a kept vertex refers to, appended once to the workload that first uses them.
    struct KeptRecords {
        float4x4 world;
        MatrixGroup group;
        uint32_t segmented = 0;
        uint32_t physical = 0;
        std::array<RSPLight, LightSlots> lights{};
        uint8_t lightCount = 0;
        bool hasFog = false;
        RSPFog fog;
        bool hasLookAt = false;
        RSPLookAt lookAt;
        // Indices in the current workload once appended.
        bool appended = false;
        uint16_t worldIndex = 0;
        uint16_t lightIndex = 0;
        uint16_t fogIndex = 0;
        uint16_t lookAtIndex = 0;
    };
    // One slot's vertex as its load appended it.
    struct KeptVertex {
        float pos[3] = {};
        float vel[3] = {};
        float tc[2] = {};
        float tcVel[2] = {};
        uint8_t col[4] = {};
        std::array<float, 4> transformed{};
        std::array<float, 4> screen{};
        uint16_t lookAtMode = 0;
        // Screen-position replacements of a modification: x and y, then z.
        bool modified[2] = {};
        uint32_t modifyValue[2] = {};
        uint32_t records = 0;
    };

    // Host-order words at a physical address, or null when they lie outside guest memory.
    const uint32_t *readWords(uint32_t physical, uint32_t count) const;
    void loadExtendedMatrix(uint32_t address, float4x4 &matrix, float4x4 &inverse);
    // physicalAddress 0 skips the vertex source arrays.
    void processVertices(uint32_t physicalAddress, uint32_t firstSlot, uint32_t endSlot, uint32_t stride, bool extended);
    // The steps of processVertices, in order.
    void recordMatrixGroup(Workload &workload);
    void recordWorldTransform(Workload &workload);
    void recordProjection();
    void recordLights(Workload &workload, uint32_t mode, uint8_t pointLighting);
    void recordFog(Workload &workload, uint32_t mode);
    void recordLookAt(Workload &workload, uint32_t mode, uint8_t vertexAlphaFeature);
    void recordVertices(Workload &workload, uint32_t firstSlot, uint32_t endSlot, bool extended);
    void applyVertexAlpha(Workload &workload, uint32_t firstVertex, uint32_t firstSlot, uint32_t loaded);
    void readVertexSourceArrays(Workload &workload, uint32_t physicalAddress, uint32_t loaded, uint32_t stride);
    void recordCPUPositions(Workload &workload, uint32_t firstVertex, uint32_t loaded);
    void recordTextureCoordinates(Workload &workload, uint32_t firstSlot, uint32_t loaded);
    void refreshStaleSlot(uint32_t slot);

    std::array<KeptVertex, VertexSlots> keptVertices;
    std::vector<KeptRecords> keptRecords;
    void transformLight(const float in[3], float out[3]) const;
};

} // namespace Tolvo

#pragma once

// The renderer's model of the display processor: TMEM, tiles, images, modes, colours and the
// scissor, mostly as stacks of 16 entries, plus texture-memory loads, rectangles and raw
// triangles. Every setter that changes what a draw call would look like marks its draw attribute.
//
// Index: state and setters (rdp.cpp), texture-memory loads (rdp_loads.cpp), rectangles and raw
// triangles (rdp_rectangles.cpp).

#include "tolvo/alignment_record.h"
#include "tolvo/fixed_rect.h"
#include "tolvo/gbi.h"
#include "tolvo/load_operation.h"
#include "tolvo/tile_descriptor.h"

#include <cstdint>
#include <string>

namespace Tolvo {

class State;
struct LoadGeometry;

class RDP {
public:
    static constexpr int StackSize = 16;
    static constexpr uint32_t TMEMBytes = 4096;
    static constexpr uint32_t TMEMWords = TMEMBytes / 8;

    explicit RDP(State *state);

    void reset();
    // Also run at every full sync: alignment records and extended flags last one frame.
    void resetRectangleSettings();

    // ---- Images --------------------------------------------------------------------------
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // Closes the framebuffer pair and starts the next one after an image change; run before
    // every primitive, so a run of image changes without drawing makes one pair.
    void checkFramebufferPair();
    int32_t applyOrigin(int32_t x, uint16_t origin) const;

    // ---- Tiles ---------------------------------------------------------------------------
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);

    // ---- Modes and colours ---------------------------------------------------------------
    void setOtherMode(uint32_t high, uint32_t low);
    void setCombine(uint64_t combine);
    void setEnvColor(uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setFillColor(uint32_t color);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t center, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB, uint32_t widthB);
    void setExtendedFlagBit0(uint32_t b);
    void setExtendedFlagBits1To2(uint32_t v);
    void setExtendedFlagBit3(uint32_t b);

    // ---- Scissor and placement -----------------------------------------------------------
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorWithAlign(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord &alignment);
    void setRectAlign(const AlignmentRecord &alignment) { rectAlignment = alignment; }
    void setScissorAlign(const AlignmentRecord &alignment) { scissorAlignment = alignment; }
    void setRectangleExtendedMode(uint8_t v) { rectangleExtendedMode = v; }

    // ---- Stacks (push copies the top into the next entry, pop marks the attribute) --------
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushScissor();
    void popScissor();

    // ---- Texture-memory loads (recorded now, copied into TMEM at the full sync) -----------
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // With checkOnly the framebuffer checks run; without it the load is copied into TMEM.
    void executeLoadTile(const TileDescriptor &tile, const TextureImage &image, bool checkOnly);
    void executeLoadBlock(const TileDescriptor &tile, const TextureImage &image, bool checkOnly);
    void executeLoadTLUT(const TileDescriptor &tile, const TextureImage &image, bool checkOnly);
    // Closes the current pair when [start, end) reads rows it has drawn.
    void checkImageOverlap(uint64_t start, uint64_t end);
    // Records the TMEM range a load of [rdramStart, rdramEnd) filled from a tracked framebuffer
    // and, with makeTileCopy, queues a tile copy of the region read; true when the load met one.
    bool checkFramebufferTextureLoad(uint32_t tmemStart, uint32_t tmemSize, uint32_t mask, uint64_t rdramStart, uint64_t rdramEnd,
                                     uint32_t lineWidth, uint32_t rows, bool split, bool makeTileCopy);
    // Whether a tracked framebuffer holds the area a load tile of these coordinates would read.
    bool checkRectangleFramebufferLoad(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

    // ---- Rectangles and raw triangles ----------------------------------------------------
    void fillRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectangleWithAlign(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const AlignmentRecord &alignment);
    // s, t in S10.5; dsdx, dtdy in S5.10.
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                     int16_t dtdy, bool flip);
    void drawTexRectWithAlign(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                              int16_t dsdx, int16_t dtdy, bool flip, const AlignmentRecord &alignment);
    void drawRectangle(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                       bool flip, const AlignmentRecord &alignment);
    // count screen-space triangles: 3 x count float4 positions (pixels), float2 texture
    // coordinates and float4 colours.
    void drawTriangles(uint32_t count, const float *positions, const float *texcoords, const float *colors, uint8_t tile,
                       uint8_t levels);
    void extendTileBounds(float s, float t);
    // Hashes the RDRAM area a load tile of the rectangle would read, with four image
    // parameters; true when a texture pack replaces that texture.
    bool hashRectangleTexture(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t byteA, uint8_t byteB,
                              uint16_t halfA, uint16_t halfB, uint64_t &hash);

    uint8_t tmem[TMEMBytes] = {};
    // Per TMEM word, the last replayed load that started there; texture dumps name their source by it.
    LoadOperation loadTable[TMEMWords] = {};
    TextureImage textureImage;
    TileDescriptor tiles[8];
    uint64_t tileReplacementHashes[8] = {};
    TextureImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthAddress = 0;
    bool depthImageChanged = false;
    AlignmentRecord rectAlignment;
    AlignmentRecord scissorAlignment;
    uint8_t rectangleExtendedMode = 0;
    uint16_t scissorLeftOrigins[StackSize] = {};
    uint16_t scissorRightOrigins[StackSize] = {};
    uint32_t extendedFlags = 0;
    // RDP command lengths in 64-bit words, by command byte.
    uint8_t commandLengths[256] = {};
    State *const state;
    uint32_t otherModeLow = 0;
    uint32_t otherModeHigh = 0;
    uint64_t combines[StackSize] = {};
    float envColors[StackSize][4] = {};
    float primColors[StackSize][4] = {};
    float primLods[StackSize][4] = {};
    float primDepth[4] = {};
    float blendColors[StackSize][4] = {};
    float fogColors[StackSize][4] = {};
    uint32_t fillColors[StackSize] = {};
    FixedRect scissors[StackSize];
    uint8_t scissorModes[StackSize] = {};
    int32_t combineCount = 1;
    int32_t envCount = 1;
    int32_t primCount = 1;
    int32_t primDepthCount = 1;
    int32_t blendCount = 1;
    int32_t fogCount = 1;
    int32_t fillCount = 1;
    int32_t scissorCount = 1;
    int32_t convert[6] = {};
    float keyCenter[4] = {};
    float keyScale[4] = {};
    // Key widths: 4.8 fixed point, as floats (0 to 4095/256).
    float keyWidth[4] = {};
    // A raw command split across two stream chunks.
    uint32_t carriedBytes = 0;
    uint32_t missingBytes = 0;
    GBICommand carryBuffer[22] = {};

private:
    uint8_t rdramByte(uint64_t address) const;
    void copyWord(uint64_t address, uint32_t a, uint32_t parity, const LoadGeometry &g);
    void checkTextureLoad(uint32_t tmemStart, uint32_t span, const LoadGeometry &g, uint64_t end, uint32_t lineWidth, uint32_t rows);
    void recordLoad(LoadOperation::Type type, uint8_t tile);
    void addLoadMessage(std::string text);
    void warnSizeMismatch(const char *command, uint8_t tile);
};

} // namespace Tolvo

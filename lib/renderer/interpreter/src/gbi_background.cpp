// The scaled background: the image streamed through texture memory in horizontal strips, each
// a tile load and a texture rectangle, as the console microcode did.

#include "gbi_handlers.h"

#include "tolvo/configuration.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/s2dex_records.h"
#include "tolvo/state.h"

#include <algorithm>
#include <optional>

namespace Tolvo {
namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -7 / 2 gives -3 with a
// remainder, the signs differ, and the result becomes -4. layOutStrips needs this when the visible
// part starts above yOrig and both the offset and k are negative.
int64_t floorDivide(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        q--;
    }
    return q;
}

// Loads image rows for one strip into texture memory with tile 7; rows past the image's bottom
// edge come from its top, a row split at its right edge from the row's start. Counts are 64-bit:
// record fields reach values whose products leave 32 bits; addresses wrap as on the console.
struct RowLoader {
    RDP &rdp;
    uint8_t loadSiz;
    uint32_t base;
    uint32_t rowX;
    uint32_t address;
    int64_t rowsLeft;
    int64_t rowBytes;
    int64_t xBytes;
    int64_t totalRows;
    uint16_t lineWords;
    bool bilinear;
    bool wraps;

    // Narrowing to 32 bits lets a negative row count wrap, so adding the result to an address
    // moves it back.
    uint32_t offset(int64_t rows) const { return uint32_t(rows * rowBytes); }
    void loadTile(int64_t tmem) { rdp.setTile(7, 0, loadSiz, lineWords, uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0); }
    // The last row is given in 10.2 fixed point: 6 rows give 6 * 4 - 1 = 23, which lies in row 5,
    // counted from 0. Tile 7 must already point at the target line.
    void loadRows(uint32_t from, uint16_t lrs, int64_t count) {
        rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), from);
        rdp.loadTile(7, 0, 0, lrs, uint16_t(std::max<int64_t>(count * 4 - 1, 0)));
    }

    // Puts one strip into texture memory, then moves address and rowsLeft on by rows. Bilinear
    // filtering also reads the row below the strip, so one more row is loaded but not counted as
    // used; the next strip loads it again as its first.
    void load(int64_t rows) {
        const int64_t need = rows + (bilinear ? 1 : 0);
        // A row that runs past the right edge continues into the next row in memory. The image's
        // last row has no such successor, so with wraps set it is kept out of the straight load
        // and assembled separately.
        const int64_t before = rowsLeft - (wraps ? 1 : 0);
        // With 16-bit texels a 64-bit word spans 16 units of 10.2, so this names the first texel
        // of the line's last word: 3 words give 32, texel 8.
        const uint16_t fullLine = uint16_t(lineWords * 16 - 16);
        if (before >= need) {
            loadRows(address, fullLine, need);
            address += offset(rows);
            rowsLeft -= rows;
            return;
        }
        if (need > rowsLeft) {
            int64_t count = need - rowsLeft;
            uint32_t source = rowX;
            if (rowsLeft & 1) {
                source = (base & 0xFF000000u) | ((rowX - uint32_t(rowBytes)) & 0x00FFFFFFu);
                count++;
            }
            loadTile(lineWords * (std::max<int64_t>(rowsLeft, 0) & ~int64_t(1)));
            loadRows(source, fullLine, count);
        }
        // The last row is joined from two loads: its right part comes from the image's first row,
        // its left part from the last row itself. If its line is odd, both loads start a line
        // earlier and take two rows (extent 7 instead of 3), and the straight load below
        // overwrites the extra line. That load must therefore come last.
        if (wraps) {
            const int64_t half = (rowBytes - xBytes) >> 3;
            const int64_t even = std::max<int64_t>(before, 0) & ~int64_t(1);
            const bool odd = before & 1;
            const uint16_t extent = odd ? 7 : 3;
            loadTile(lineWords * even + half);
            rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), odd ? base - uint32_t(rowBytes) : base);
            rdp.loadTile(7, 0, 0, uint16_t(std::max<int64_t>((lineWords - half) * 16 - 16, 0)), extent);
            loadTile(lineWords * even);
            rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), address + offset(before - (odd ? 1 : 0)));
            rdp.loadTile(7, 0, 0, uint16_t(std::max<int64_t>(half * 16 - 16, 0)), extent);
        }
        // Tile 7 returns to the start of texture memory for this load and also for the next call,
        // whose straight path sets no tile.
        loadTile(0);
        if (before > 0) {
            loadRows(address, fullLine, before);
        }
        const int64_t previous = rowsLeft;
        rowsLeft -= rows;
        // With 60 rows in the image, 5 left and 8 used, three came from the top: 57 remain and
        // address points at row 3.
        if (rowsLeft < 1) {
            rowsLeft = totalRows - (rows - previous);
            address = rowX + offset(rows - previous);
        }
        else {
            address += offset(rows);
        }
    }

    // Does the bookkeeping of load without loading, for strips that cover no whole screen line.
    // The address is taken from the negative rowsLeft before totalRows is added back.
    void skip(int64_t rows) {
        rowsLeft -= rows;
        if (rowsLeft < 1) {
            address = rowX + offset(-rowsLeft);
            rowsLeft += totalRows;
        }
        else {
            address += offset(rows);
        }
    }
};

// Where the visible part of the background lies on screen and where it starts in the image.
struct Placement {
    // Image texels per screen pixel with 10 fraction bits, so 1024 draws at original size; both
    // serve as divisors.
    int64_t sW, sH;  // scales, 0 read as 1
    bool flipped;
    bool bilinear;
    // Screen positions in 10.2 fixed point.
    int64_t drawX0, drawX1, drawY0, visH;
    // Texels with 5 fraction bits, so 32 is one column or row.
    int64_t imgX, imgY, yOrig;  // image start after the clip, wrapped into the image
    int64_t wrapX;
    int64_t spanS;  // image columns the visible width covers
    bool wraps;     // the rows run past the image's right edge
};

// How the image streams: the line each strip loads, how many rows a load holds, and where the
// first strip starts.
struct Strips {
    uint8_t loadSiz;
    int64_t lineWords;
    int64_t rowsPerLoad;
    // Screen lines one load covers, with 10 fraction bits, as in tFrac; fracRows counts image rows
    // with the same precision.
    int64_t loadStep;
    int64_t k;  // loads before the first visible row
    int64_t tFrac, fracRows, tStart;
    int64_t totalRows, rowStart;
    int64_t rowBytes, xBytes;
    uint32_t base, rowX, address;
    int64_t sStart;
};

// The frame clipped to the image's scaled extent and to the scissor; none when nothing shows.
std::optional<Placement> placeBackground(State *state, const Background &bg) {
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    const int64_t imageW = bg.imageW, imageH = bg.imageH;
    Placement p{};
    p.sW = bg.scaleW != 0 ? bg.scaleW : 1;
    p.sH = bg.scaleH != 0 ? bg.scaleH : 1;
    // An image 320 texels wide is 1280 in 10.2; at scale 1024 this gives 1279 rounded down to
    // 1276, or 319 whole pixels.
    const int64_t wMax = ((imageW << 10) / p.sW - 1) & ~int64_t(3);
    const int64_t hMax = ((imageH << 10) / p.sH - 1) & ~int64_t(3);
    const int64_t excessW = std::max<int64_t>(bg.frameW - wMax, 0);
    const int64_t excessH = std::max<int64_t>(bg.frameH - hMax, 0);
    const int64_t fW = bg.frameW - excessW, fH = bg.frameH - excessH;
    p.flipped = bg.imageFlip & 1;
    // A flipped frame gives up its excess on the left, so its right edge stays in place.
    const int64_t x0 = p.flipped ? bg.frameX + excessW : bg.frameX;

    // The current scissor is the top of the stack, which must hold at least one entry.
    const FixedRect &scissor = rdp.scissors[rdp.scissorCount - 1];
    const int64_t clipL = std::max<int64_t>(scissor.ulx - x0, 0);
    const int64_t clipT = std::max<int64_t>(int64_t(scissor.uly) - bg.frameY, 0);
    const int64_t clipR = std::max<int64_t>(x0 + fW - scissor.lrx, 0);
    const int64_t clipB = std::max<int64_t>(bg.frameY + fH - scissor.lry, 0);
    const int64_t visW = fW - clipL - clipR;
    p.visH = fH - clipT - clipB;
    if (visW < 1 || p.visH < 1) {
        return std::nullopt;
    }
    // With fixBilerpMismatch on, the render mode bit alone is not enough: the filter field of the
    // high other mode must also be 2 before the extra row and column are spent.
    p.bilinear = (rsp.objRenderMode & 8) && (!state->enhancementConfig().fixBilerpMismatch || ((rdp.otherModeHigh >> 12) & 3) == 2);

    // In a flipped image the first columns lie at the right of the screen, so the right clip moves
    // the image start. A clip of 10 pixels is 40 in 10.2, and 40 * 1024 >> 7 = 320, ten texels.
    p.imgX = bg.imageX + (((p.flipped ? clipR : clipL) * p.sW) >> 7);
    p.imgY = bg.imageY + ((clipT * p.sH) >> 7);
    p.yOrig = bg.imageYorig;
    p.wrapX = imageW * 8;
    const int64_t wrapY = imageH * 8;
    // Each full turn past the right edge lands one row lower, as the rows follow each other in
    // memory. yOrig moves along here and in the next block, so imgY - yOrig, which sets the strip
    // phase, does not change.
    if (p.imgX >= p.wrapX) {
        const int64_t turns = p.imgX / p.wrapX;
        p.imgX -= turns * p.wrapX;
        p.imgY += 32 * turns;
        p.yOrig += 32 * turns;
    }
    if (p.imgY >= wrapY) {
        const int64_t turns = p.imgY / wrapY;
        p.imgY -= turns * wrapY;
        p.yOrig -= turns * wrapY;
    }
    p.drawX0 = x0 + clipL;
    p.drawX1 = p.drawX0 + visW;
    p.drawY0 = bg.frameY + clipT;
    p.spanS = (visW * p.sW) >> 7;
    p.wraps = p.wrapX <= p.imgX + p.spanS + (p.bilinear ? 32 : 0);
    return p;
}

// Strip boundaries are counted from yOrig, not from the first visible row. At scale 1024 with 6
// rows a load, loadStep is 6144; a start 10 rows below yOrig gives k = 1 and tFrac = 4096, so the
// first strip begins 4 rows into the second load.
Strips layOutStrips(const RSP &rsp, const Background &bg, const Placement &p) {
    const uint8_t siz = bg.imageSiz & 3;
    const int64_t imageH = bg.imageH;
    Strips s{};
    // Texels in a 64-bit word with 5 fraction bits: 128, or four texels, for siz 2.
    const int64_t wordS = 512 >> siz;
    int64_t width, capacity;
    if (siz == 3) {
        width = 10240;
        capacity = 480;
    }
    else {
        width = std::min<int64_t>(((int64_t(bg.frameW) * p.sW) >> 7) + (p.bilinear ? 32 : 0), p.wrapX);
        // A colour-indexed image leaves the upper half of texture memory to its palette.
        capacity = bg.imageFmt == 2 ? 256 : 512;
    }
    // The extra word allows for a first column that starts inside a word. A width of 10240 at siz
    // 2 needs 80 words and gets 81, so 512 words hold 6 rows, or 5 with the filter row.
    s.lineWords = (width + wordS - 1) / wordS + 1;
    // A line wider than texture memory still loads one row a strip.
    s.rowsPerLoad = std::max<int64_t>(capacity / s.lineWords - (p.bilinear ? 1 : 0), 1);

    // At least 16, since rowsPerLoad is at least 1 and sH fits in 16 bits. It is thus a valid
    // divisor for k, and the phase in drawStrips keeps growing.
    s.loadStep = (s.rowsPerLoad << 20) / p.sH;
    const int64_t tOff = floorDivide((p.imgY - p.yOrig) * 32, p.sH) * 1024;
    s.k = floorDivide(tOff, s.loadStep);
    s.tFrac = tOff - ((s.k * s.loadStep) & ~int64_t(0x3FF));
    s.fracRows = (s.tFrac >> 10) * p.sH;
    s.tStart = (s.fracRows >> 5) & 31;
    s.totalRows = imageH / 4;
    s.rowStart = (p.yOrig >> 5) + s.k * s.rowsPerLoad + (s.fracRows >> 10);
    if (s.rowStart < 0) {
        s.rowStart += imageH >> 2;
    }
    else if (s.rowStart >= s.totalRows) {
        s.rowStart -= imageH >> 2;
    }

    s.rowBytes = (p.wrapX / wordS) * 8;
    // Loads start on a whole word and sStart takes the rest: at siz 2, imgX 192 gives 8 bytes and
    // a start of 64, the third texel.
    s.xBytes = (p.imgX / wordS) * 8;
    s.base = rsp.fromSegmentedUnmasked(bg.imagePtr);
    s.rowX = s.base + uint32_t(s.xBytes);
    s.address = s.rowX + uint32_t(s.rowStart * s.rowBytes);
    // Flipped, S runs upwards from a negative start, and the mirroring set on tile 0 turns that
    // into reading the columns from right to left.
    s.sStart = p.flipped ? -(p.spanS + (p.imgX & (wordS - 1))) : (p.imgX & (wordS - 1));
    s.loadSiz = siz == 3 ? 3 : 2;
    return s;
}

// With the framebuffer fast path, a replaced or framebuffer-backed image is drawn as one
// rectangle; false when it is neither and must stream. Opens the draw-call group either way.
bool drawWhole(State *state, const Background &bg, const Placement &p, const Strips &s) {
    RDP &rdp = *state->rdp;
    const uint8_t siz = bg.imageSiz & 3;
    rdp.setTextureImage(0, s.loadSiz, uint16_t(s.rowBytes / 2), s.address);
    const uint16_t uls = uint16_t(s.sStart), ult = uint16_t(s.tStart), lrs = uint16_t(bg.imageW + s.sStart),
                   lrt = uint16_t(bg.imageH + s.tStart);
    rdp.setTileSize(0, uls, ult, lrs, lrt);
    uint64_t hash = 0;
    const bool replaced = rdp.hashRectangleTexture(7, uls, ult, lrs, lrt, siz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
    const bool framebuffer = !replaced && rdp.checkRectangleFramebufferLoad(7, uls, ult, lrs, lrt);
    // The group opens before the outcome is known, so on false it stays open around the strips and
    // backgroundScaled closes it.
    state->beginDrawCallGroup(hash);
    if (!replaced && !framebuffer) {
        return false;
    }
    rdp.setTileReplacementHash(0, hash);
    rdp.loadTile(7, uls, ult, lrs, lrt);
    const int64_t top = p.drawY0 & ~int64_t(3);
    rdp.drawTexRect(int32_t(p.drawX0), int32_t(top), int32_t(p.drawX1), int32_t(top + p.visH), 0, int16_t(s.sStart),
                    int16_t(s.tStart), int16_t(p.sW), int16_t(p.sH), false);
    rdp.clearTileReplacementHash(0);
    state->endDrawCallGroup();
    return true;
}

// One tile load and one texture rectangle per strip, down the visible rows.
void drawStrips(RDP &rdp, const Placement &p, const Strips &s) {
    // With tile 0's origin at zero, sStart and each strip's T count from the start of the loaded
    // lines.
    rdp.setTileSize(0, 0, 0, 0, 0);
    RowLoader loader{rdp, s.loadSiz, s.base, s.rowX, s.address, s.totalRows - s.rowStart, s.rowBytes, s.xBytes,
                     s.totalRows, uint16_t(s.lineWords), p.bilinear, p.wraps};
    if (p.visH <= 3) {
        return;
    }
    const int64_t screenRows = p.visH >> 2;
    int64_t y = p.drawY0 >> 2;
    auto draw = [&](int64_t covered, int64_t t) {
        rdp.drawTexRect(int32_t(p.drawX0), int32_t(y * 4), int32_t(p.drawX1), int32_t((y + covered) * 4), 0, int16_t(s.sStart),
                        int16_t(t), int16_t(p.sW), int16_t(p.sH), false);
        y += covered;
    };
    // The end of the first load on the scale of tFrac: layOutStrips dropped the fraction of k *
    // loadStep, and it is added back here.
    const int64_t next = ((s.k * s.loadStep) & 0x3FF) + s.loadStep;
    int64_t covered = (next - s.tFrac) >> 10;
    int64_t firstRows = s.rowsPerLoad - (s.fracRows >> 10);
    int64_t remaining = screenRows;
    int64_t phase;
    if (covered > 0) {
        remaining = screenRows - covered;
        // The strip reaches below the visible part, so it loads fewer rows. remaining stays
        // negative, which keeps the loop below from running.
        if (remaining < 0) {
            firstRows = std::min(s.rowsPerLoad, firstRows + ((remaining * p.sH) >> 10) + 1);
            covered = screenRows;
        }
        loader.load(std::max<int64_t>(firstRows, 1));
        draw(covered, s.tStart);
        phase = next & 0x3FF;
    }
    else {
        loader.skip(firstRows);
        phase = next - s.tFrac;
    }
    // phase carries the fraction of a line from strip to strip: a loadStep of 6656 (6.5 lines)
    // covers 6 lines, then 7. A load that completes no line is skipped, but its share stays in
    // phase.
    while (remaining > 0) {
        phase += s.loadStep;
        covered = phase >> 10;
        if (covered <= 0) {
            loader.skip(s.rowsPerLoad);
            continue;
        }
        int64_t rows = s.rowsPerLoad;
        if (remaining - covered < 0) {
            // With 3 lines left of a 6-line strip at scale 1024, this gives -3 + 6 + 1 = 4 rows,
            // one to spare for rounding.
            rows = std::min(s.rowsPerLoad, (((remaining - covered) * p.sH) >> 10) + s.rowsPerLoad + 1);
            covered = remaining;
        }
        loader.load(std::max<int64_t>(rows, 1));
        draw(covered, 0);
        remaining -= covered;
        phase &= 0x3FF;
    }
}

} // namespace

void handlers::backgroundScaled(State *state, GBICommand **cursor) {
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    const uint8_t *bytes = state->checkedRdramPointer(rsp.fromSegmented((*cursor)->w1), Background::Bytes);
    if (bytes == nullptr) {
        return;
    }
    const Background bg = Background::read(bytes);
    // An image without rows or columns has nothing to stream.
    if (bg.imageW < 4 || bg.imageH < 4) {
        return;
    }
    const std::optional<Placement> placement = placeBackground(state, bg);
    if (!placement) {
        return;
    }
    const Strips strips = layOutStrips(rsp, bg, *placement);
    // Tile 7 loads and tile 0 samples the same lines, each with its own texel size. Both must be
    // set before drawWhole or drawStrips, which take the line length and start address from here.
    rdp.setTile(7, 0, strips.loadSiz, uint16_t(strips.lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz & 3, uint16_t(strips.lineWords), 0, uint8_t(bg.imagePal), 1, 1, 15, 15, 0, 0);
    if (state->enhancementConfig().framebufferFastPath && drawWhole(state, bg, *placement, strips)) {
        return;
    }
    drawStrips(rdp, *placement, strips);
    state->endDrawCallGroup();
}

} // namespace Tolvo

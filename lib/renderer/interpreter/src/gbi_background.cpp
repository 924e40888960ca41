// The scaled background: the image streamed through texture memory in horizontal strips, each
// a tile load and a texture rectangle, as the console microcode did.

#include "gbi_handlers.h"

#include "tolvo/configuration.h"
#include "tolvo/rdp.h"
#include "tolvo/rsp.h"
#include "tolvo/s2dex_records.h"
#include "tolvo/state.h"

#include <algorithm>

namespace Tolvo {
namespace {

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

    uint32_t offset(int64_t rows) const { return uint32_t(rows * rowBytes); }
    void loadTile(int64_t tmem) { rdp.setTile(7, 0, loadSiz, lineWords, uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0); }
    void loadRows(uint32_t from, uint16_t lrs, int64_t count) {
        rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), from);
        rdp.loadTile(7, 0, 0, lrs, uint16_t(std::max<int64_t>(count * 4 - 1, 0)));
    }

    void load(int64_t rows) {
        const int64_t need = rows + (bilinear ? 1 : 0);
        const int64_t before = rowsLeft - (wraps ? 1 : 0);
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
        loadTile(0);
        if (before > 0) {
            loadRows(address, fullLine, before);
        }
        const int64_t previous = rowsLeft;
        rowsLeft -= rows;
        if (rowsLeft < 1) {
            rowsLeft = totalRows - (rows - previous);
            address = rowX + offset(rows - previous);
        }
        else {
            address += offset(rows);
        }
    }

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

} // namespace

void handlers::backgroundScaled(State *state, GBICommand **cursor) {
    RSP &rsp = *state->rsp;
    RDP &rdp = *state->rdp;
    const uint8_t *bytes = state->checkedRdramPointer(rsp.fromSegmented((*cursor)->w1), Background::Bytes);
    if (bytes == nullptr) {
        return;
    }
    const Background bg = Background::read(bytes);
    const int64_t imageW = bg.imageW, imageH = bg.imageH;
    const uint8_t siz = bg.imageSiz & 3;
    // An image without rows or columns has nothing to stream.
    if (imageW < 4 || imageH < 4) {
        return;
    }
    const int64_t sW = bg.scaleW != 0 ? bg.scaleW : 1;
    const int64_t sH = bg.scaleH != 0 ? bg.scaleH : 1;
    const int64_t wMax = ((imageW << 10) / sW - 1) & ~int64_t(3);
    const int64_t hMax = ((imageH << 10) / sH - 1) & ~int64_t(3);
    const int64_t excessW = std::max<int64_t>(bg.frameW - wMax, 0);
    const int64_t excessH = std::max<int64_t>(bg.frameH - hMax, 0);
    const int64_t fW = bg.frameW - excessW, fH = bg.frameH - excessH;
    const bool flipped = bg.imageFlip & 1;
    const int64_t x0 = flipped ? bg.frameX + excessW : bg.frameX;

    const FixedRect &scissor = rdp.scissors[rdp.scissorCount - 1];
    const int64_t clipL = std::max<int64_t>(scissor.ulx - x0, 0);
    const int64_t clipT = std::max<int64_t>(int64_t(scissor.uly) - bg.frameY, 0);
    const int64_t clipR = std::max<int64_t>(x0 + fW - scissor.lrx, 0);
    const int64_t clipB = std::max<int64_t>(bg.frameY + fH - scissor.lry, 0);
    const int64_t visW = fW - clipL - clipR, visH = fH - clipT - clipB;
    if (visW < 1 || visH < 1) {
        return;
    }
    const bool bilinear = (rsp.objRenderMode & 8) && (!state->enhancementConfig().fixBilerpMismatch || ((rdp.otherModeHigh >> 12) & 3) == 2);

    int64_t imgX = bg.imageX + (((flipped ? clipR : clipL) * sW) >> 7);
    int64_t imgY = bg.imageY + ((clipT * sH) >> 7);
    int64_t yOrig = bg.imageYorig;
    const int64_t wrapX = imageW * 8, wrapY = imageH * 8;
    if (imgX >= wrapX) {
        const int64_t turns = imgX / wrapX;
        imgX -= turns * wrapX;
        imgY += 32 * turns;
        yOrig += 32 * turns;
    }
    if (imgY >= wrapY) {
        const int64_t turns = imgY / wrapY;
        imgY -= turns * wrapY;
        yOrig -= turns * wrapY;
    }
    const int64_t drawX0 = x0 + clipL, drawX1 = drawX0 + visW, drawY0 = bg.frameY + clipT;
    const int64_t spanS = (visW * sW) >> 7;
    const bool wraps = wrapX <= imgX + spanS + (bilinear ? 32 : 0);

    const int64_t wordS = 512 >> siz;
    int64_t width, capacity;
    if (siz == 3) {
        width = 10240;
        capacity = 480;
    }
    else {
        width = std::min<int64_t>(((int64_t(bg.frameW) * sW) >> 7) + (bilinear ? 32 : 0), wrapX);
        capacity = bg.imageFmt == 2 ? 256 : 512;
    }
    const int64_t lineWords = (width + wordS - 1) / wordS + 1;
    // A line wider than texture memory still loads one row a strip.
    const int64_t rowsPerLoad = std::max<int64_t>(capacity / lineWords - (bilinear ? 1 : 0), 1);

    const int64_t loadStep = (rowsPerLoad << 20) / sH;
    const int64_t tOff = floorDivide((imgY - yOrig) * 32, sH) * 1024;
    const int64_t k = floorDivide(tOff, loadStep);
    const int64_t tFrac = tOff - ((k * loadStep) & ~int64_t(0x3FF));
    const int64_t fracRows = (tFrac >> 10) * sH;
    const int64_t tStart = (fracRows >> 5) & 31;
    const int64_t totalRows = imageH / 4;
    int64_t rowStart = (yOrig >> 5) + k * rowsPerLoad + (fracRows >> 10);
    if (rowStart < 0) {
        rowStart += imageH >> 2;
    }
    else if (rowStart >= totalRows) {
        rowStart -= imageH >> 2;
    }

    const int64_t rowBytes = (wrapX / wordS) * 8;
    const int64_t xBytes = (imgX / wordS) * 8;
    const uint32_t base = rsp.fromSegmentedUnmasked(bg.imagePtr);
    const uint32_t rowX = base + uint32_t(xBytes);
    const uint32_t address = rowX + uint32_t(rowStart * rowBytes);
    const int64_t sStart = flipped ? -(spanS + (imgX & (wordS - 1))) : (imgX & (wordS - 1));
    const uint8_t loadSiz = siz == 3 ? 3 : 2;

    rdp.setTile(7, 0, loadSiz, uint16_t(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, siz, uint16_t(lineWords), 0, uint8_t(bg.imagePal), 1, 1, 15, 15, 0, 0);

    if (state->enhancementConfig().framebufferFastPath) {
        rdp.setTextureImage(0, loadSiz, uint16_t(rowBytes / 2), address);
        const uint16_t uls = uint16_t(sStart), ult = uint16_t(tStart), lrs = uint16_t(imageW + sStart), lrt = uint16_t(imageH + tStart);
        rdp.setTileSize(0, uls, ult, lrs, lrt);
        uint64_t hash = 0;
        const bool replaced = rdp.hashRectangleTexture(7, uls, ult, lrs, lrt, siz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
        const bool framebuffer = !replaced && rdp.checkRectangleFramebufferLoad(7, uls, ult, lrs, lrt);
        state->beginDrawCallGroup(hash);
        if (replaced || framebuffer) {
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, uls, ult, lrs, lrt);
            const int64_t top = drawY0 & ~int64_t(3);
            rdp.drawTexRect(int32_t(drawX0), int32_t(top), int32_t(drawX1), int32_t(top + visH), 0, int16_t(sStart), int16_t(tStart),
                            int16_t(sW), int16_t(sH), false);
            rdp.clearTileReplacementHash(0);
            state->endDrawCallGroup();
            return;
        }
    }

    rdp.setTileSize(0, 0, 0, 0, 0);
    RowLoader loader{rdp, loadSiz, base, rowX, address, totalRows - rowStart, rowBytes, xBytes, totalRows, uint16_t(lineWords), bilinear, wraps};
    if (visH > 3) {
        const int64_t screenRows = visH >> 2;
        int64_t y = drawY0 >> 2;
        auto draw = [&](int64_t covered, int64_t t) {
            rdp.drawTexRect(int32_t(drawX0), int32_t(y * 4), int32_t(drawX1), int32_t((y + covered) * 4), 0, int16_t(sStart), int16_t(t),
                            int16_t(sW), int16_t(sH), false);
            y += covered;
        };
        const int64_t next = ((k * loadStep) & 0x3FF) + loadStep;
        int64_t covered = (next - tFrac) >> 10;
        int64_t firstRows = rowsPerLoad - (fracRows >> 10);
        int64_t remaining = screenRows;
        int64_t phase;
        if (covered > 0) {
            remaining = screenRows - covered;
            if (remaining < 0) {
                firstRows = std::min(rowsPerLoad, firstRows + ((remaining * sH) >> 10) + 1);
                covered = screenRows;
            }
            loader.load(std::max<int64_t>(firstRows, 1));
            draw(covered, tStart);
            phase = next & 0x3FF;
        }
        else {
            loader.skip(firstRows);
            phase = next - tFrac;
        }
        while (remaining > 0) {
            phase += loadStep;
            covered = phase >> 10;
            if (covered <= 0) {
                loader.skip(rowsPerLoad);
                continue;
            }
            int64_t rows = rowsPerLoad;
            if (remaining - covered < 0) {
                rows = std::min(rowsPerLoad, (((remaining - covered) * sH) >> 10) + rowsPerLoad + 1);
                covered = remaining;
            }
            loader.load(std::max<int64_t>(rows, 1));
            draw(covered, 0);
            remaining -= covered;
            phase &= 0x3FF;
        }
    }
    state->endDrawCallGroup();
}

} // namespace Tolvo

// The console's drawing rules against the raster path: raw RDP command lists run through the
// interpreter, drawn at the full sync on lavapipe with the validation layer at native scale and
// written back into RDRAM, compared byte for byte with what a small model of the console's rules
// writes. The model knows nothing of the renderer: it steps over pixels and texels as the
// console's rasteriser does.

#include "in_place_vulkan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace tolvo_test;

namespace {

constexpr uint32_t Width = 320, Height = 240;
constexpr uint32_t ListAddress = 0x40000;
constexpr uint32_t TextureAddress = 0x60000;
constexpr uint32_t FirstImage = 0x100000;
constexpr uint32_t TexSize = 32;

// ---------------------------------------------------------------------------------------------
// Raw RDP commands
// ---------------------------------------------------------------------------------------------

using Command = Tolvo::GBICommand;
using List = std::vector<Command>;

// 10.2 fixed point of a pixel coordinate.
constexpr uint32_t q(double pixels) {
    return uint32_t(int32_t(std::lround(pixels * 4.0))) & 0xFFF;
}

Command colorImage(uint32_t siz, uint32_t address) {
    return {0x3F000000 | siz << 19 | (Width - 1), address};
}
Command scissor(double ulx, double uly, double lrx, double lry) {
    return {0x2D000000 | q(ulx) << 12 | q(uly), q(lrx) << 12 | q(lry)};
}
Command otherModes(uint32_t high, uint32_t low) {
    return {0x2F000000 | (high & 0xFFFFFF), low};
}
Command fillColor(uint32_t color) {
    return {0x37000000, color};
}
Command fogColor(uint32_t color) {
    return {0x38000000, color};
}
Command primColor(uint32_t color) {
    return {0x3A000000, color};
}
// Corners in pixels as the command takes them: in fill and copy mode lr is the last pixel drawn.
Command fillRect(double ulx, double uly, double lrx, double lry) {
    return {0x36000000 | q(lrx) << 12 | q(lry), q(ulx) << 12 | q(uly)};
}
// s, t in texels; steps in texels per pixel.
void texRect(List &list, bool flip, double ulx, double uly, double lrx, double lry, double s, double t, double dsdx, double dtdy) {
    const uint32_t S = uint32_t(int32_t(std::lround(s * 32))) & 0xFFFF, T = uint32_t(int32_t(std::lround(t * 32))) & 0xFFFF;
    const uint32_t DS = uint32_t(int32_t(std::lround(dsdx * 1024))) & 0xFFFF, DT = uint32_t(int32_t(std::lround(dtdy * 1024))) & 0xFFFF;
    list.push_back({(flip ? 0x25000000u : 0x24000000u) | q(lrx) << 12 | q(lry), q(ulx) << 12 | q(uly)});
    list.push_back({S << 16 | T, DS << 16 | DT});
}
Command fullSync() {
    return {0x29000000, 0};
}

// Combiner: colour and alpha take d alone in both cycles (a, b, c the zero inputs); 1 texel 0, 3 primitive.
Command combineD(uint32_t colorD, uint32_t alphaD) {
    const uint32_t w0 = 0x3C000000 | 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t w1 = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | colorD << 15 | 7u << 12 | alphaD << 9 | colorD << 6 | 7u << 3 | alphaD;
    return {w0, w1};
}

// A width x height 16-bit texture of format fmt at address loaded into TMEM 0 through tile 7
// and drawn as tile 0 (clamped, no mask); line in 64-bit TMEM words.
void loadTexture16(List &list, uint32_t fmt, uint32_t address, uint32_t width, uint32_t height, uint32_t line) {
    const uint32_t format = fmt << 21 | 2u << 19;
    list.push_back({0x3D000000 | format | (width - 1), address});
    list.push_back({0x35000000 | format | line << 9, 7u << 24});
    list.push_back({0x34000000, 7u << 24 | (width - 1) * 4 << 12 | (height - 1) * 4});
    list.push_back({0x35000000 | format | line << 9, 0u << 24 | 2u << 18 | 2u << 8});
    list.push_back({0x32000000, 0u << 24 | (width - 1) * 4 << 12 | (height - 1) * 4});
}

// The 32 x 32 RGBA16 texture at TextureAddress.
void loadTexture(List &list) {
    loadTexture16(list, 0, TextureAddress, TexSize, TexSize, TexSize * 2 / 8);
}

// Other-mode fields: cycle types, point sampling, no dither (colour and alpha), blender words.
constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, CopyCycle = 2u << 20, FillCycle = 3u << 20;
constexpr uint32_t NoDither = 3u << 6 | 3u << 4;
constexpr uint32_t ForceBlend = 0x4000;
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    const uint32_t shift = cycle == 0 ? 0 : 2;
    return p << (30 - shift) | a << (26 - shift) | m << (22 - shift) | b << (18 - shift);
}
// The pixel alone in both cycles.
constexpr uint32_t Opaque = blender(0, 0, 3, 0, 3) | blender(1, 0, 3, 0, 3);
// Pixel times fog alpha plus memory (P = pixel, A = fog alpha, M = memory, B = one).
constexpr uint32_t Additive = blender(0, 0, 1, 1, 2) | blender(1, 0, 1, 1, 2) | ForceBlend;
// The fog colour first (P = pixel, A = shade alpha, M = fog, B = 1 - A), then added to memory.
constexpr uint32_t FogThenAdditive = blender(0, 0, 2, 3, 0) | blender(1, 0, 1, 1, 2) | ForceBlend;

// A raw triangle from its three vertices in pixels: the major edge runs from the top vertex to
// the bottom one, the mid vertex lies between them in y. Texture coordinates s = x · texel step,
// t = y · texel step when textured; with perspective, w is 1 (0x7FFF in 1.15) everywhere. A shade
// colour other than 0 is the same at every vertex.
void triangle(List &list, double x0, double y0, double x2, double y2, double x1, double y1, double texelStep = 0.0,
              bool perspective = false, uint32_t shade = 0) {
    const bool textured = texelStep != 0.0;
    auto fixed = [](double v) { return uint32_t(int32_t(std::llround(v * 65536.0))); };
    auto y14 = [](double v) { return uint32_t(int32_t(std::lround(v * 4.0))) & 0x3FFF; };
    const double yTop = std::floor(y0);
    const double dxhdy = (x1 - x0) / (y1 - y0);
    const double dxmdy = (x2 - x0) / (y2 - y0);
    const double dxldy = y1 != y2 ? (x1 - x2) / (y1 - y2) : 0.0;
    const double xh = x0 - dxhdy * (y0 - yTop);
    const double xm = x0 - dxmdy * (y0 - yTop);
    const bool leftMajor = x2 > x0 + dxhdy * (y2 - y0);
    const uint32_t opcode = 0x08 | (shade != 0 ? 4 : 0) | (textured ? 2 : 0);
    list.push_back({opcode << 24 | uint32_t(leftMajor) << 23 | y14(y1), y14(y2) << 16 | y14(y0)});
    list.push_back({fixed(x2), fixed(dxldy)});
    list.push_back({fixed(xh), fixed(dxhdy)});
    list.push_back({fixed(xm), fixed(dxmdy)});
    if (shade != 0) {
        // Start values' integer halves r, g | b, a; no steps.
        list.push_back({(shade >> 24) << 16 | ((shade >> 16) & 0xFF), ((shade >> 8) & 0xFF) << 16 | (shade & 0xFF)});
        for (int i = 1; i < 8; i++) list.push_back({0, 0});
    }
    if (textured) {
        // In 1/32 texels: the start on the major edge at yTop, per pixel in x, per line along the major edge.
        const double k = texelStep * 32.0;
        const uint32_t s0 = fixed(k * xh), t0 = fixed(k * yTop), dsdx = fixed(k), dsde = fixed(k * dxhdy), dtde = fixed(k);
        auto halves = [](uint32_t a, uint32_t b, bool high) { return high ? (a & 0xFFFF0000u) | (b >> 16) : (a << 16) | (b & 0xFFFF); };
        const uint32_t w0 = perspective ? 0x7FFFu << 16 : 0;
        list.push_back({halves(s0, t0, true), w0});
        list.push_back({halves(dsdx, 0, true), 0});
        list.push_back({halves(s0, t0, false), 0});
        list.push_back({halves(dsdx, 0, false), 0});
        list.push_back({halves(dsde, dtde, true), 0});
        list.push_back({0, 0});
        list.push_back({halves(dsde, dtde, false), 0});
        list.push_back({0, 0});
    }
}

// ---------------------------------------------------------------------------------------------
// The console model
// ---------------------------------------------------------------------------------------------

uint16_t texel16(uint32_t s, uint32_t t) {
    const uint32_t r = (s * 7 + t * 3 + 1) & 31, g = (t * 5 + s * 2 + 3) & 31, b = (31 - s - t * 4) & 31;
    return uint16_t(r << 11 | g << 6 | b << 1 | 1);
}
uint32_t expand5(uint32_t c) {
    return (c << 3) | (c >> 2);
}

struct Rgb {
    uint32_t r, g, b;
};

// A colour image as the console stores it (big-endian pixels), with the pixels whose value the
// rules leave open (edges a rasteriser may or may not cover).
struct Image {
    uint32_t siz = 2;
    std::vector<uint8_t> bytes;
    std::vector<bool> open;

    Image(uint32_t siz, uint32_t sentinel) : siz(siz), bytes(Width * Height * (siz == 3 ? 4 : 2)), open(Width * Height) {
        for (uint32_t i = 0; i < Width * Height; i++) {
            if (siz == 3) set32(i % Width, i / Width, sentinel);
            else set16(i % Width, i / Width, uint16_t(sentinel));
        }
    }
    void set16(uint32_t x, uint32_t y, uint16_t v) {
        const uint32_t at = 2 * (y * Width + x);
        bytes[at] = uint8_t(v >> 8);
        bytes[at + 1] = uint8_t(v);
    }
    void set32(uint32_t x, uint32_t y, uint32_t v) {
        const uint32_t at = 4 * (y * Width + x);
        for (uint32_t i = 0; i < 4; i++) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    }
    uint16_t get16(uint32_t x, uint32_t y) const {
        const uint32_t at = 2 * (y * Width + x);
        return uint16_t(bytes[at] << 8 | bytes[at + 1]);
    }
    uint32_t get32(uint32_t x, uint32_t y) const {
        const uint32_t at = 4 * (y * Width + x);
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
    // Memory's colour in 8 bits per channel.
    Rgb memory(uint32_t x, uint32_t y) const {
        if (siz == 3) {
            const uint32_t v = get32(x, y);
            return {v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF};
        }
        const uint16_t v = get16(x, y);
        return {expand5(v >> 11), expand5((v >> 6) & 31), expand5((v >> 1) & 31)};
    }
    // A pixel written by a 1-cycle or 2-cycle draw at full coverage: coverage bit 1, alpha 0xE0.
    void shade(uint32_t x, uint32_t y, Rgb c) {
        c = {std::min(c.r, 255u), std::min(c.g, 255u), std::min(c.b, 255u)};
        if (siz == 3) set32(x, y, c.r << 24 | c.g << 16 | c.b << 8 | 0xE0);
        else set16(x, y, uint16_t((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3) << 1 | 1));
    }
};

// Pixel bounds of a draw: [x0, x1] x [y0, y1] inclusive.
struct Span {
    int32_t x0, y0, x1, y1;
};

// The scissor in whole pixels: fill and copy mode write its right column and stop above its
// bottom row; 1-cycle and 2-cycle stop before both.
Span clip(Span s, double ulx, double uly, double lrx, double lry, bool fillOrCopy) {
    const int32_t left = int32_t(std::ceil(ulx)), top = int32_t(std::ceil(uly));
    const int32_t right = fillOrCopy ? int32_t(std::floor(lrx)) : int32_t(std::ceil(lrx)) - 1;
    const int32_t bottom = int32_t(std::ceil(lry)) - 1;
    return {std::max(s.x0, left), std::max(s.y0, top), std::min(s.x1, right), std::min(s.y1, bottom)};
}

void forEach(Span s, const std::function<void(uint32_t, uint32_t)> &f) {
    for (int32_t y = std::max(s.y0, 0); y <= std::min(s.y1, int32_t(Height) - 1); y++) {
        for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, int32_t(Width) - 1); x++) {
            f(uint32_t(x), uint32_t(y));
        }
    }
}

struct Scissor {
    double ulx = 0, uly = 0, lrx = Width, lry = Height;
};

// Fill mode: corners inclusive; a 16-bit image takes the colour's upper half at even columns.
void modelFill(Image &image, Scissor sc, double ulx, double uly, double lrx, double lry, uint32_t color) {
    const Span s = clip({int32_t(ulx), int32_t(uly), int32_t(lrx), int32_t(lry)}, sc.ulx, sc.uly, sc.lrx, sc.lry, true);
    forEach(s, [&](uint32_t x, uint32_t y) {
        if (image.siz == 3) image.set32(x, y, color);
        else image.set16(x, y, uint16_t((x & 1) == 0 ? color >> 16 : color));
    });
}

// The texel of pixel (x, y) of a rectangle at (xh, yh): s = S + (x - xh) dsdx, t = T + (y - yh)
// dtdy in the console's units (1/32 texel starts, 1/1024 texel steps), flipped rectangles
// stepping s down and t across; clamped to the 32 x 32 texture.
uint16_t rectTexel(bool flip, int32_t dx, int32_t dy, double s, double t, double dsdx, double dtdy) {
    const int64_t S = std::lround(s * 32) * 32, T = std::lround(t * 32) * 32;
    const int64_t DS = std::lround(dsdx * 1024), DT = std::lround(dtdy * 1024);
    const int64_t ss = S + (flip ? dy : dx) * DS, tt = T + (flip ? dx : dy) * DT;
    auto texel = [](int64_t c) { return uint32_t(std::clamp<int64_t>(c >> 10, 0, TexSize - 1)); };
    return texel16(texel(ss), texel(tt));
}

// Copy mode: corners inclusive, one texel per pixel written as it lies (dsdx given as 4 per pixel).
void modelCopy(Image &image, Scissor sc, bool flip, double ulx, double uly, double lrx, double lry, double s, double t) {
    const Span r{int32_t(ulx), int32_t(uly), int32_t(lrx), int32_t(lry)};
    forEach(clip(r, sc.ulx, sc.uly, sc.lrx, sc.lry, true),
            [&](uint32_t x, uint32_t y) { image.set16(x, y, rectTexel(flip, int32_t(x) - r.x0, int32_t(y) - r.y0, s, t, 1.0, 1.0)); });
}

// 1-cycle texture rectangle drawing texel 0: lower-right corner exclusive.
void modelTexRect(Image &image, Scissor sc, bool flip, double ulx, double uly, double lrx, double lry, double s, double t,
                  double dsdx, double dtdy) {
    const Span r{int32_t(ulx), int32_t(uly), int32_t(std::ceil(lrx)) - 1, int32_t(std::ceil(lry)) - 1};
    forEach(clip(r, sc.ulx, sc.uly, sc.lrx, sc.lry, false), [&](uint32_t x, uint32_t y) {
        const uint16_t v = rectTexel(flip, int32_t(x) - r.x0, int32_t(y) - r.y0, s, t, dsdx, dtdy);
        image.shade(x, y, {expand5(v >> 11), expand5((v >> 6) & 31), expand5((v >> 1) & 31)});
    });
}

// A 1-cycle or 2-cycle rectangle over [ulx, lrx) x [uly, lry) whose pixels the blender makes
// from the memory colour.
void modelShadedRect(Image &image, double ulx, double uly, double lrx, double lry, const std::function<Rgb(Rgb)> &blend) {
    forEach({int32_t(ulx), int32_t(uly), int32_t(std::ceil(lrx)) - 1, int32_t(std::ceil(lry)) - 1},
            [&](uint32_t x, uint32_t y) { image.shade(x, y, blend(image.memory(x, y))); });
}

// How a triangle meets pixel (x, y): its whole square inside, some of it, or none.
enum class Reach { None, Part, Whole };

Reach pixelReach(const double (&v)[3][2], uint32_t x, uint32_t y) {
    auto side = [&](int a, int b, double px, double py) {
        return (v[b][0] - v[a][0]) * (py - v[a][1]) - (v[b][1] - v[a][1]) * (px - v[a][0]);
    };
    const double area = side(0, 1, v[2][0], v[2][1]);
    auto inside = [&](double px, double py) {
        return side(0, 1, px, py) * area >= 0 && side(1, 2, px, py) * area >= 0 && side(2, 0, px, py) * area >= 0;
    };
    // Separating axes of the pixel square and the triangle's edges; a square that touches the
    // triangle at its border is reached.
    auto apart = [&](double px, double py) {
        const double minX = std::min({v[0][0], v[1][0], v[2][0]}), maxX = std::max({v[0][0], v[1][0], v[2][0]});
        const double minY = std::min({v[0][1], v[1][1], v[2][1]}), maxY = std::max({v[0][1], v[1][1], v[2][1]});
        if (px + 1 < minX || px > maxX || py + 1 < minY || py > maxY) return true;
        for (int e = 0; e < 3; e++) {
            const int a = e, b = (e + 1) % 3, c = (e + 2) % 3;
            const double opposite = side(a, b, v[c][0], v[c][1]);
            bool allOut = true;
            for (double cy : {py, py + 1}) {
                for (double cx : {px, px + 1}) allOut = allOut && side(a, b, cx, cy) * opposite < 0;
            }
            if (allOut) return true;
        }
        return false;
    };
    const double px = x, py = y;
    if (inside(px, py) && inside(px + 1, py) && inside(px, py + 1) && inside(px + 1, py + 1)) return Reach::Whole;
    return apart(px, py) ? Reach::None : Reach::Part;
}

// A triangle: pixels whose whole square lies inside are drawn, pixels the triangle does not reach
// stay, the rest are open. color gives the colour of a drawn pixel.
void modelTriangle(Image &image, const double (&v)[3][2], const std::function<Rgb(uint32_t, uint32_t)> &color) {
    forEach({0, 0, int32_t(Width) - 1, int32_t(Height) - 1}, [&](uint32_t x, uint32_t y) {
        const Reach reach = pixelReach(v, x, y);
        if (reach == Reach::Whole) image.shade(x, y, color(x, y));
        else if (reach == Reach::Part) image.open[y * Width + x] = true;
    });
}

// ---------------------------------------------------------------------------------------------
// The cases
// ---------------------------------------------------------------------------------------------

struct Case {
    std::string name;
    uint32_t siz;
    // Appends the commands after the colour image and before the full sync, and applies the
    // console's rules to the model.
    std::function<void(List &, Image &)> build;
};

constexpr uint32_t FillModes = FillCycle | NoDither;
constexpr uint32_t CopyModes = CopyCycle | NoDither;

Case fillCase(std::string name, uint32_t siz, double ulx, double uly, double lrx, double lry, uint32_t color, Scissor sc = {}) {
    return {std::move(name), siz, [=](List &l, Image &m) {
                l.push_back(scissor(sc.ulx, sc.uly, sc.lrx, sc.lry));
                l.push_back(otherModes(FillModes, 0));
                l.push_back(fillColor(color));
                l.push_back(fillRect(ulx, uly, lrx, lry));
                modelFill(m, sc, ulx, uly, lrx, lry, color);
            }};
}

Case copyCase(std::string name, bool flip, double ulx, double uly, double lrx, double lry, double s, double t, Scissor sc = {}) {
    return {std::move(name), 2, [=](List &l, Image &m) {
                l.push_back(scissor(sc.ulx, sc.uly, sc.lrx, sc.lry));
                l.push_back(otherModes(CopyModes, 0));
                loadTexture(l);
                texRect(l, flip, ulx, uly, lrx, lry, s, t, 4.0, 1.0);
                modelCopy(m, sc, flip, ulx, uly, lrx, lry, s, t);
            }};
}

Case texRectCase(std::string name, uint32_t siz, bool flip, double ulx, double uly, double lrx, double lry, double s, double t,
                 double dsdx, double dtdy, Scissor sc = {}) {
    return {std::move(name), siz, [=](List &l, Image &m) {
                l.push_back(scissor(sc.ulx, sc.uly, sc.lrx, sc.lry));
                l.push_back(otherModes(OneCycle | NoDither, Opaque));
                l.push_back(combineD(1, 1));
                loadTexture(l);
                texRect(l, flip, ulx, uly, lrx, lry, s, t, dsdx, dtdy);
                modelTexRect(m, sc, flip, ulx, uly, lrx, lry, s, t, dsdx, dtdy);
            }};
}

// A primitive-coloured rectangle over a filled background, blended by the mode.
Case blendCase(std::string name, uint32_t siz, uint32_t cycle, uint32_t blendMode, uint32_t background, uint32_t prim, uint32_t fog,
               std::function<Rgb(Rgb)> blend) {
    return {std::move(name), siz, [=](List &l, Image &m) {
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back(otherModes(FillModes, 0));
                l.push_back(fillColor(background));
                l.push_back(fillRect(0, 0, Width - 1, Height - 1));
                modelFill(m, {}, 0, 0, Width - 1, Height - 1, background);
                l.push_back(otherModes(cycle | NoDither, blendMode));
                l.push_back(combineD(3, 3));
                l.push_back(primColor(prim));
                l.push_back(fogColor(fog));
                l.push_back(fillRect(40, 30, 120, 90));
                modelShadedRect(m, 40, 30, 120, 90, blend);
            }};
}

// The texel a textured triangle's pixel (x, y) takes, with s = x · step and t = y · step.
Rgb triangleTexel(double texelStep, uint32_t x, uint32_t y) {
    const uint16_t t = texel16(std::min(uint32_t(x * texelStep), TexSize - 1), std::min(uint32_t(y * texelStep), TexSize - 1));
    return {expand5(t >> 11), expand5((t >> 6) & 31), expand5((t >> 1) & 31)};
}

// Pixels on a texel's border may take either neighbour: only the middle of each texel is held.
bool onTexelBorder(double texelStep, uint32_t x, uint32_t y) {
    const uint32_t period = uint32_t(std::lround(1.0 / texelStep));
    return x % period == 0 || x % period == period - 1 || y % period == 0 || y % period == period - 1;
}

// Untextured triangles draw the primitive colour, or the shade when they carry one.
Case triangleCase(std::string name, double x0, double y0, double x2, double y2, double x1, double y1, double texelStep = 0.0,
                  bool perspective = false, uint32_t shade = 0) {
    return {std::move(name), 2, [=](List &l, Image &m) {
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back(otherModes(OneCycle | NoDither | (perspective ? 1u << 19 : 0), Opaque));
                l.push_back(combineD(texelStep != 0.0 ? 1 : shade != 0 ? 4 : 3, 3));
                l.push_back(primColor(0x40C08800));
                if (texelStep != 0.0) loadTexture(l);
                triangle(l, x0, y0, x2, y2, x1, y1, texelStep, perspective, shade);
                const double v[3][2] = {{x0, y0}, {x2, y2}, {x1, y1}};
                modelTriangle(m, v, [&](uint32_t x, uint32_t y) -> Rgb {
                    if (shade != 0) return {shade >> 24, (shade >> 16) & 0xFF, (shade >> 8) & 0xFF};
                    if (texelStep == 0.0) return {0x40, 0xC0, 0x88};
                    return triangleTexel(texelStep, x, y);
                });
                if (texelStep != 0.0) {
                    for (uint32_t y = 0; y < Height; y++) {
                        for (uint32_t x = 0; x < Width; x++) {
                            if (onTexelBorder(texelStep, x, y)) m.open[y * Width + x] = true;
                        }
                    }
                }
            }};
}

// A z-buffered triangle (commands 0x09, 0x0B, 0x0D, 0x0F) drawn over a depth image: vertices
// top, mid, bottom; its depth z = z0 + dzdx · x, flat in y, in the console's z units (s15.16,
// integer half 0 to 0x7FFF, smaller is nearer). Untextured, unshaded triangles draw prim.
struct DepthTriangle {
    double v[3][2];
    double z0, dzdx;
    uint32_t prim = 0;
    uint32_t shade = 0;
    double texelStep = 0.0;

    // The z block: start on the major edge at the first line, steps along x, the major edge and y.
    void append(List &list) const {
        const size_t first = list.size();
        triangle(list, v[0][0], v[0][1], v[1][0], v[1][1], v[2][0], v[2][1], texelStep, false, shade);
        list[first].w0 |= 1u << 24;
        const double yTop = std::floor(v[0][1]);
        const double dxhdy = (v[2][0] - v[0][0]) / (v[2][1] - v[0][1]);
        const double xh = v[0][0] - dxhdy * (v[0][1] - yTop);
        auto fixed = [](double value) { return uint32_t(int32_t(std::llround(value * 65536.0))); };
        list.push_back({fixed(z0 + dzdx * xh), fixed(dzdx)});
        list.push_back({fixed(dzdx * dxhdy), 0});
    }
    // The console takes a pixel's attributes at its upper-left corner.
    double z(uint32_t x) const { return z0 + dzdx * x; }
    Rgb color(uint32_t x, uint32_t y) const {
        if (texelStep != 0.0) return triangleTexel(texelStep, x, y);
        const uint32_t c = shade != 0 ? shade : prim;
        return {c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF};
    }
    // Whether the model leaves the pixel open where this triangle shows.
    bool openAt(uint32_t x, uint32_t y) const { return texelStep != 0.0 && onTexelBorder(texelStep, x, y); }
};

constexpr uint32_t ZCompare = 0x10, ZUpdate = 0x20;

// Two z-buffered triangles, first then second, over a depth image at depthAddress that holds the
// farthest depth (0xFFFC, written by the test). A pixel both cover whole takes the nearer one's
// colour; where their depths lie within two pixels' steps of each other the pixel is open, as
// are pixels a triangle covers in part.
Case depthCase(std::string name, uint32_t depthAddress, DepthTriangle first, DepthTriangle second) {
    return {std::move(name), 2, [=](List &l, Image &m) {
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back({0x3E000000, depthAddress});
                l.push_back(otherModes(OneCycle | NoDither, Opaque | ZCompare | ZUpdate));
                l.push_back(combineD(first.texelStep != 0.0 ? 1 : first.shade != 0 ? 4 : 3, 3));
                if (first.texelStep != 0.0) loadTexture(l);
                for (const DepthTriangle *t : {&first, &second}) {
                    l.push_back(primColor(t->prim));
                    t->append(l);
                }
                const double margin = 2.0 * std::abs(first.dzdx - second.dzdx);
                forEach({0, 0, int32_t(Width) - 1, int32_t(Height) - 1}, [&](uint32_t x, uint32_t y) {
                    const Reach a = pixelReach(first.v, x, y), b = pixelReach(second.v, x, y);
                    const bool secondNearer = second.z(x) < first.z(x);
                    const DepthTriangle *drawn = nullptr;
                    bool open = a == Reach::Part || b == Reach::Part;
                    if (b == Reach::Whole && (secondNearer || a == Reach::None)) {
                        drawn = &second;
                        open = a == Reach::Whole && std::abs(second.z(x) - first.z(x)) < margin;
                    }
                    else if (a == Reach::Whole) {
                        drawn = &first;
                        open = open || (b == Reach::Whole && std::abs(second.z(x) - first.z(x)) < margin);
                    }
                    if (drawn != nullptr) {
                        m.shade(x, y, drawn->color(x, y));
                        open = open || drawn->openAt(x, y);
                    }
                    m.open[y * Width + x] = open;
                });
            }};
}

// A flat primitive colour over the whole image in 1-cycle mode with the RGB dither pattern of
// other-mode high bits 6-7 (alpha dither off); cell holds each pixel's word by (y & 3, x & 3).
using DitherCell = std::array<std::array<uint16_t, 4>, 4>;
Case ditherCase(std::string name, uint32_t pattern, uint32_t prim, DitherCell cell) {
    return {std::move(name), 2, [=](List &l, Image &m) {
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back(otherModes(OneCycle | pattern << 6 | 3u << 4, Opaque));
                l.push_back(combineD(3, 3));
                l.push_back(primColor(prim));
                l.push_back(fillRect(0, 0, Width, Height));
                forEach({0, 0, int32_t(Width) - 1, int32_t(Height) - 1},
                        [&](uint32_t x, uint32_t y) { m.set16(x, y, cell[y & 3][x & 3]); });
            }};
}

class RdpReferenceVulkan : public InPlaceVulkanTest {
protected:
    void SetUp() override {
        InPlaceVulkanTest::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t t = 0; t < TexSize; t++) {
            for (uint32_t s = 0; s < TexSize; s++) guest.writeHalf(TextureAddress + 2 * (t * TexSize + s), texel16(s, t));
        }
    }

    // Runs each case on an image of its own and compares every byte the model holds.
    void run(const std::vector<Case> &cases) {
        uint32_t address = FirstImage;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const uint32_t sentinel = c.siz == 3 ? 0x11223344u : 0xA5A5u;
            Image expected(c.siz, sentinel);
            const uint32_t bytes = uint32_t(expected.bytes.size());
            ASSERT_LE(address + bytes, GuestBytes);
            for (uint32_t i = 0; i < bytes; i++) guest.writeByte(address + i, expected.bytes[i]);
            List list{colorImage(c.siz, address)};
            c.build(list, expected);
            list.push_back(fullSync());
            for (size_t i = 0; i < list.size(); i++) *guest.at(ListAddress + uint32_t(i) * 8) = list[i];
            renderer->interpreter.processRDPLists(ListAddress, guest.at(ListAddress), guest.at(ListAddress + uint32_t(list.size()) * 8));
            EXPECT_TRUE(matches(address, expected));
            address += (bytes + 0xFFF) & ~0xFFFu;
        }
    }

    ::testing::AssertionResult matches(uint32_t address, const Image &expected) const {
        const uint32_t size = expected.siz == 3 ? 4 : 2;
        std::ostringstream out;
        int wrong = 0;
        for (uint32_t i = 0; i < Width * Height; i++) {
            if (expected.open[i]) continue;
            bool same = true;
            for (uint32_t b = 0; b < size; b++) same = same && guest.readByte(address + i * size + b) == expected.bytes[i * size + b];
            if (!same && wrong++ < 8) {
                uint32_t got = 0, want = 0;
                for (uint32_t b = 0; b < size; b++) {
                    got = got << 8 | guest.readByte(address + i * size + b);
                    want = want << 8 | expected.bytes[i * size + b];
                }
                out << " (" << i % Width << ", " << i / Width << ") is " << std::hex << got << " not " << want << std::dec << ";";
            }
        }
        if (wrong == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << wrong << " pixels differ:" << out.str();
    }
};

TEST_F(RdpReferenceVulkan, FillRectanglesCoverTheirCornersAndStopAtTheScissor) {
    run({
        fillCase("whole image", 2, 0, 0, Width - 1, Height - 1, 0x0843'0843),
        fillCase("at the origin", 2, 0, 0, 15, 15, 0xF801'F801),
        fillCase("at 16, 16", 2, 16, 16, 31, 31, 0x07C1'07C1),
        fillCase("odd corners", 2, 61, 17, 70, 30, 0x003F'003F),
        fillCase("at the lower-right edge", 2, 300, 220, Width - 1, Height - 1, 0x7BDF'7BDF),
        fillCase("one pixel", 2, 101, 77, 101, 77, 0xFFFF'FFFF),
        fillCase("halves that differ stripe the columns", 2, 0, 0, 63, 9, 0xF801'07C1),
        fillCase("stripes from an odd column", 2, 61, 17, 70, 30, 0x003F'7BDF),
        fillCase("scissored: right column kept, bottom row not", 2, 0, 0, 99, 99, 0xF801'F801, {10, 12, 40, 30}),
        fillCase("scissor at odd bounds", 2, 5, 5, 200, 200, 0x07C1'07C1, {17, 21, 63, 47}),
        fillCase("32-bit image", 3, 16, 16, 47, 31, 0x12345678),
        fillCase("32-bit image, scissored", 3, 0, 0, 99, 99, 0x80FF40FF, {10, 12, 40, 30}),
    });
}

TEST_F(RdpReferenceVulkan, CopiedRectanglesTakeOneTexelPerPixelAtEveryPosition) {
    run({
        copyCase("at the origin", false, 0, 0, 31, 31, 0, 0),
        copyCase("at 16, 16", false, 16, 16, 47, 47, 0, 0),
        copyCase("at 61, 17", false, 61, 17, 92, 48, 0, 0),
        copyCase("from texel 5, 3", false, 101, 63, 120, 80, 5, 3),
        copyCase("at the lower-right edge", false, 296, 216, Width - 1, Height - 1, 0, 0),
        copyCase("flipped", true, 61, 17, 92, 40, 0, 0),
        copyCase("scissored", false, 16, 16, 47, 47, 0, 0, {20, 18, 40, 33}),
    });
}

TEST_F(RdpReferenceVulkan, TextureRectanglesStepTheirTexelsFromTheUpperLeftPixel) {
    run({
        texRectCase("1-cycle at 16, 16", 2, false, 16, 16, 48, 48, 0, 0, 1.0, 1.0),
        texRectCase("1-cycle at 61, 17", 2, false, 61, 17, 93, 49, 0, 0, 1.0, 1.0),
        texRectCase("half a texel per pixel", 2, false, 33, 9, 97, 73, 0, 0, 0.5, 0.5),
        texRectCase("quarter steps from a fraction", 2, false, 7, 101, 71, 133, 2.5, 1.25, 0.25, 0.25),
        texRectCase("two texels per pixel", 2, false, 200, 150, 216, 166, 0, 0, 2.0, 2.0),
        texRectCase("flipped", 2, true, 61, 17, 93, 41, 0, 0, 1.0, 1.0),
        texRectCase("scissored", 2, false, 16, 16, 48, 48, 0, 0, 1.0, 1.0, {20, 18, 40, 33}),
        texRectCase("32-bit image: alpha holds full coverage", 3, false, 16, 16, 48, 48, 0, 0, 1.0, 1.0),
    });
}

TEST_F(RdpReferenceVulkan, TheBlenderAddsMemory) {
    // 16-bit memory 0x4211 is 66, 66, 66 in 8 bits, 0xC631 198, 198, 198; 32-bit memory is as written.
    const auto add = [](Rgb p, uint32_t a) {
        return [=](Rgb m) { return Rgb{m.r + p.r * a / 255, m.g + p.g * a / 255, m.b + p.b * a / 255}; };
    };
    run({
        blendCase("opaque, 16-bit", 2, OneCycle, Opaque, 0x4211'4211, 0x4A2C9400, 0, [](Rgb) { return Rgb{0x4A, 0x2C, 0x94}; }),
        blendCase("additive, 16-bit", 2, OneCycle, Additive, 0x4211'4211, 0x4A2C9400, 0x000000FF, add({0x4A, 0x2C, 0x94}, 255)),
        blendCase("additive past white, 16-bit", 2, OneCycle, Additive, 0xC631'C631, 0xC0C0C000, 0x000000FF, add({0xC0, 0xC0, 0xC0}, 255)),
        blendCase("additive, 32-bit", 3, OneCycle, Additive, 0x20406080, 0x30201000, 0x000000FF, add({0x30, 0x20, 0x10}, 255)),
        blendCase("fog then additive, 2-cycle", 2, TwoCycle, FogThenAdditive, 0x4211'4211, 0xFFFFFF00, 0x4A2C94FF,
                  add({0x4A, 0x2C, 0x94}, 255)),
    });
}

TEST_F(RdpReferenceVulkan, TrianglesCoverWhatTheirEdgesEnclose) {
    run({
        triangleCase("inside the image", 40, 20, 120, 60, 60, 100),
        triangleCase("edges on half and quarter pixels", 40.5, 20.25, 120.75, 60.5, 60.25, 100.75),
        triangleCase("crossing the top edge", 50, -15, 150, 40, 90, 80),
        triangleCase("crossing the left edge", -30, 40, 80, 90, -10, 160),
        triangleCase("crossing the right and bottom edges", 280, 180, 360, 220, 300, 300),
        triangleCase("textured", 16, 16, 100, 40, 24, 110, 0.25),
        triangleCase("textured with perspective", 16, 16, 100, 40, 24, 110, 0.25, true),
        triangleCase("shaded", 40, 20, 120, 60, 60, 100, 0.0, false, 0x8830F0FF),
    });
}

// Colour 0x4D, 0x83, 0xFC: red is step 9 with 5 left over, green step 16 with 3, blue step 31
// with 4. A channel goes one step up where the matrix value is below what is left over, blue
// never past 31: matrix values 0-2 give 0x547F (red 10, green 17), 3-4 give 0x543F (red 10),
// 5-7 give 0x4C3F (red 9, green 16); coverage bit 1.
constexpr uint32_t DitheredPrim = 0x4D83FC00;
constexpr uint16_t Up2 = 0x547F, Up1 = 0x543F, Up0 = 0x4C3F;

TEST_F(RdpReferenceVulkan, SixteenBitImagesTakeTheDitherTheOtherModesAskFor) {
    // Magic square 0 6 1 7 / 4 2 5 3 / 3 5 2 4 / 7 1 6 0; Bayer 0 4 1 5 / 4 0 5 1 / 3 7 2 6 / 7 3 6 2.
    run({
        ditherCase("magic square", 0, DitheredPrim,
                   {{{Up2, Up0, Up2, Up0}, {Up1, Up2, Up0, Up1}, {Up1, Up0, Up2, Up1}, {Up0, Up2, Up0, Up2}}}),
        ditherCase("Bayer", 1, DitheredPrim,
                   {{{Up2, Up1, Up2, Up0}, {Up1, Up2, Up0, Up2}, {Up1, Up0, Up2, Up0}, {Up0, Up1, Up0, Up2}}}),
        ditherCase("none", 3, DitheredPrim, {{{Up0, Up0, Up0, Up0}, {Up0, Up0, Up0, Up0}, {Up0, Up0, Up0, Up0}, {Up0, Up0, Up0, Up0}}}),
    });
}

TEST_F(RdpReferenceVulkan, NoiseDitherRoundsUpAsOftenAsTheBitsLeftOverSay) {
    // Every pixel takes one of the three words; with noise values spread evenly over 0-7, 3/8 of
    // the pixels go up in red and green, 2/8 in red alone and 3/8 in neither. The post-blend
    // noise option, which adds noise of its own to such draws, is off.
    renderer->emulatorConfig.dither.postBlendNoise = false;
    Case noise = ditherCase("noise", 2, DitheredPrim, {});
    const auto build = noise.build;
    noise.build = [build](List &l, Image &m) {
        build(l, m);
        std::fill(m.open.begin(), m.open.end(), true);
    };
    run({noise});
    uint32_t counts[3] = {};
    for (uint32_t i = 0; i < Width * Height; i++) {
        const uint16_t word = uint16_t(guest.readByte(FirstImage + 2 * i) << 8 | guest.readByte(FirstImage + 2 * i + 1));
        ASSERT_TRUE(word == Up2 || word == Up1 || word == Up0) << std::hex << word << " at " << std::dec << i;
        counts[word == Up2 ? 0 : word == Up1 ? 1 : 2]++;
    }
    const double total = Width * Height;
    EXPECT_NEAR(counts[0] / total, 3.0 / 8, 0.02);
    EXPECT_NEAR(counts[1] / total, 2.0 / 8, 0.02);
    EXPECT_NEAR(counts[2] / total, 3.0 / 8, 0.02);
}

// Two triangles that cross: the first nears the viewer to the left (z 0x1000 + 64 x), the second
// to the right (0x6000 - 64 x); they meet at x = 160, so left of it the first shows, right of it
// the second, whichever came first.
constexpr uint32_t FirstDepthImage = 0x400000, DepthImageBytes = Width * Height * 2;

TEST_F(RdpReferenceVulkan, ZBufferedTrianglesShowTheNearerWhereTheyCross) {
    auto pair = [](uint32_t prim0, uint32_t prim1, uint32_t shade0, uint32_t shade1, double step0, double step1) {
        return std::pair{DepthTriangle{{{60, 20}, {260, 100}, {100, 200}}, 0x1000, 64, prim0, shade0, step0},
                         DepthTriangle{{{220, 30}, {80, 110}, {240, 210}}, 0x6000, -64, prim1, shade1, step1}};
    };
    const auto flat = pair(0xF8400000, 0x20C0F800, 0, 0, 0, 0);
    const auto shaded = pair(0, 0, 0xF84000FF, 0x20C0F8FF, 0, 0);
    const auto textured = pair(0, 0, 0, 0, 0.25, 0.5);
    const auto both = pair(0, 0, 0x808080FF, 0x404040FF, 0.25, 0.5);
    std::vector<Case> cases = {
        depthCase("flat (0x09)", FirstDepthImage, flat.first, flat.second),
        depthCase("flat, the other order", FirstDepthImage + DepthImageBytes, flat.second, flat.first),
        depthCase("textured (0x0B)", FirstDepthImage + 2 * DepthImageBytes, textured.first, textured.second),
        depthCase("shaded (0x0D)", FirstDepthImage + 3 * DepthImageBytes, shaded.first, shaded.second),
        depthCase("shaded and textured (0x0F)", FirstDepthImage + 4 * DepthImageBytes, both.first, both.second),
    };
    ASSERT_LE(FirstDepthImage + 5 * DepthImageBytes, GuestBytes);
    for (uint32_t i = 0; i < 5 * DepthImageBytes; i += 2) guest.writeHalf(FirstDepthImage + i, 0xFFFC);
    run(cases);

    // Every case leaves the same depths: the nearer triangle's z where one is whole, the farthest
    // depth where neither reaches. A depth word holds an 18-bit z (the s15.16 z's integer half and
    // three fraction bits): the count of its leading ones, at most 7, in bits 13-15, the 11 bits
    // after them (and after their zero) in bits 2-12. The two low bits hold the slope on the
    // console and are not compared; the z may lie one mantissa step off (a depth target holds
    // fractions that the write-back scales to 18 bits).
    const DepthTriangle &a = flat.first, &b = flat.second;
    const double margin = 2.0 * std::abs(a.dzdx - b.dzdx);
    auto zOf = [](uint16_t word) {
        const uint32_t e = word >> 13, m = (word >> 2) & 0x7FF;
        return int64_t((m << (6 - std::min(e, 6u))) + (0x3FFFF - (0x3FFFF >> e)));
    };
    for (uint32_t image = 0; image < 5; image++) {
        SCOPED_TRACE(cases[image].name);
        int wrong = 0;
        forEach({0, 0, int32_t(Width) - 1, int32_t(Height) - 1}, [&](uint32_t x, uint32_t y) {
            const Reach ra = pixelReach(a.v, x, y), rb = pixelReach(b.v, x, y);
            if (ra == Reach::Part || rb == Reach::Part || (ra == Reach::Whole && rb == Reach::Whole && std::abs(a.z(x) - b.z(x)) < margin)) {
                return;
            }
            const uint32_t at = FirstDepthImage + image * DepthImageBytes + 2 * (y * Width + x);
            const uint16_t word = uint16_t(guest.readByte(at) << 8 | guest.readByte(at + 1));
            double z = 0x3FFFF;
            if (ra == Reach::Whole || rb == Reach::Whole) {
                const double nearest = std::min(ra == Reach::Whole ? a.z(x) : 1e9, rb == Reach::Whole ? b.z(x) : 1e9);
                z = nearest * 8;
            }
            const uint32_t e = word >> 13;
            const double step = double(1u << (6 - std::min(e, 6u)));
            if (std::abs(double(zOf(word)) - z) > step && wrong++ < 8) {
                ADD_FAILURE() << "(" << x << ", " << y << ") holds " << std::hex << word << std::dec << ", z " << zOf(word) << " not " << z;
            }
        });
        EXPECT_EQ(wrong, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// YUV textures and the chroma key
// ---------------------------------------------------------------------------------------------

constexpr uint32_t YuvTextureAddress = 0x70000;
constexpr uint32_t KeyTextureAddress = 0x71000;
constexpr uint32_t YuvWidth = 8, YuvHeight = 4;

// The console library's standard conversion: K0-K3 for the texture filter, K4 and K5 for the
// combiner's second step.
constexpr int32_t StandardK[6] = {175, -43, -89, 222, 114, 42};

// Set convert: six 9-bit two's complement coefficients.
Command setConvert(const int32_t (&k)[6]) {
    auto b = [&](int i) { return uint32_t(k[i]) & 0x1FF; };
    return {0x2C000000 | b(0) << 13 | b(1) << 4 | b(2) >> 5, (b(2) & 31) << 27 | b(3) << 18 | b(4) << 9 | b(5)};
}
// Set key R and set key GB: centre and scale 8 bits, widths 4.8 fixed point (256 is 1).
void setKey(List &list, Rgb center, Rgb scale, Rgb width) {
    list.push_back({0x2B000000, width.r << 16 | center.r << 8 | scale.r});
    list.push_back({0x2A000000 | width.g << 12 | width.b, center.g << 24 | scale.g << 16 | center.b << 8 | scale.b});
}
// One combine for both cycles: colour (a - b) c + d, alpha d alone.
Command combine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t alphaD) {
    const uint32_t w0 = 0x3C000000 | a << 20 | c << 15 | 7u << 12 | 7u << 9 | a << 5 | c;
    const uint32_t w1 = b << 28 | b << 24 | 7u << 21 | 7u << 18 | d << 15 | 7u << 12 | alphaD << 9 | d << 6 | 7u << 3 | alphaD;
    return {w0, w1};
}

// The YUV texels of the test texture, four pairs a row: U and V each 0 or 128 by the pair, so
// that every product K · (U - 128) is a whole multiple of 128.
struct YuvPair {
    uint32_t u, y0, v, y1;
};
YuvPair yuvPair(uint32_t pair, uint32_t t) {
    return {(pair & 1) != 0 ? 0u : 128u, 20 + 60 * t + 9 * pair, (pair & 2) != 0 ? 0u : 128u, 250 - 50 * t - 11 * pair};
}
// The texture filter's conversion of texel (s, t): R = Y + K0 V', G = Y + K1 U' + K2 V', B = Y +
// K3 U' with U' = U - 128, V' = V - 128 and K in 1/128, clamped to 0-255; alpha is Y.
struct Yuva {
    Rgb rgb;
    uint32_t alpha;
};
Yuva yuvTexel(uint32_t s, uint32_t t, const int32_t (&k)[6]) {
    const YuvPair p = yuvPair(s / 2, t);
    const int32_t y = int32_t((s & 1) != 0 ? p.y1 : p.y0), u = int32_t(p.u) - 128, v = int32_t(p.v) - 128;
    auto channel = [&](int32_t products) { return uint32_t(std::clamp(y + products / 128, 0, 255)); };
    return {{channel(k[0] * v), channel(k[1] * u + k[2] * v), channel(k[3] * u)}, uint32_t(y)};
}

// The YUV texture loaded as the console library loads one: its rows take a byte per texel in
// each TMEM half, so a row of 8 texels is one word (line 1).
void loadYuvTexture(List &list) {
    loadTexture16(list, 1, YuvTextureAddress, YuvWidth, YuvHeight, YuvWidth / 8);
}

// The key texture: 8 x 2 RGBA16 texels whose channels are 0 or 31, so that every key and weight is
// exactly 0 or 1.
constexpr uint32_t KeyWidth = 8, KeyHeight = 2;
Rgb keyTexel(uint32_t s, uint32_t t) {
    const uint32_t bits = (s + 3 * t) % 8;
    return {(bits & 4) != 0 ? 255u : 0u, (bits & 2) != 0 ? 255u : 0u, (bits & 1) != 0 ? 255u : 0u};
}
void loadKeyTexture(List &list) {
    loadTexture16(list, 0, KeyTextureAddress, KeyWidth, KeyHeight, KeyWidth * 2 / 8);
}

class RdpReferenceTexturesVulkan : public RdpReferenceVulkan {
protected:
    void SetUp() override {
        RdpReferenceVulkan::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t t = 0; t < YuvHeight; t++) {
            for (uint32_t pair = 0; pair < YuvWidth / 2; pair++) {
                const YuvPair p = yuvPair(pair, t);
                const uint32_t at = YuvTextureAddress + t * YuvWidth * 2 + pair * 4;
                guest.writeByte(at, uint8_t(p.u));
                guest.writeByte(at + 1, uint8_t(p.y0));
                guest.writeByte(at + 2, uint8_t(p.v));
                guest.writeByte(at + 3, uint8_t(p.y1));
            }
        }
        for (uint32_t t = 0; t < KeyHeight; t++) {
            for (uint32_t s = 0; s < KeyWidth; s++) {
                const Rgb c = keyTexel(s, t);
                guest.writeHalf(KeyTextureAddress + 2 * (t * KeyWidth + s), uint16_t((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3) << 1 | 1));
            }
        }
    }
};

// A YUV rectangle of the whole texture at (ulx, uly), one texel a pixel. Copy mode writes each
// converted texel with its alpha's high bit; 1-cycle mode draws (T - K4) K5 + T when combine2 is
// set, texel 0 alone otherwise.
Case yuvCase(std::string name, uint32_t siz, bool copy, double ulx, double uly, const int32_t (&k)[6], bool combine2 = false) {
    const std::vector<int32_t> coefficients(std::begin(k), std::end(k));
    return {std::move(name), siz, [=](List &l, Image &m) {
                int32_t kk[6];
                std::copy(coefficients.begin(), coefficients.end(), kk);
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back(otherModes((copy ? CopyCycle : OneCycle) | NoDither, copy ? 0 : Opaque));
                l.push_back(setConvert(kk));
                l.push_back(combine2 ? combine(1, 7, 15, 1, 1) : combineD(1, 1));
                loadYuvTexture(l);
                const double lrx = copy ? ulx + YuvWidth - 1 : ulx + YuvWidth, lry = copy ? uly + YuvHeight - 1 : uly + YuvHeight;
                texRect(l, false, ulx, uly, lrx, lry, 0, 0, copy ? 4.0 : 1.0, 1.0);
                forEach({int32_t(ulx), int32_t(uly), int32_t(ulx) + int32_t(YuvWidth) - 1, int32_t(uly) + int32_t(YuvHeight) - 1},
                        [&](uint32_t x, uint32_t y) {
                            const Yuva texel = yuvTexel(x - uint32_t(ulx), y - uint32_t(uly), kk);
                            Rgb c = texel.rgb;
                            if (copy) {
                                m.set16(x, y, uint16_t((c.r >> 3) << 11 | (c.g >> 3) << 6 | (c.b >> 3) << 1 | texel.alpha >> 7));
                                return;
                            }
                            if (combine2) {
                                // K5 = 255 multiplies by one: 2 T - K4.
                                auto step = [&](uint32_t v) { return uint32_t(std::clamp(2 * int32_t(v) - kk[4], 0, 255)); };
                                c = {step(c.r), step(c.g), step(c.b)};
                            }
                            m.shade(x, y, c);
                        });
            }};
}

TEST_F(RdpReferenceTexturesVulkan, YuvTexturesConvertWithTheSetCoefficients) {
    const int32_t own[6] = {64, 0, -128, 255, 0, 0};
    const int32_t second[6] = {175, -43, -89, 222, 100, 255};
    run({
        yuvCase("copy mode, 16-bit", 2, true, 61, 17, StandardK),
        yuvCase("1-cycle, 32-bit", 3, false, 16, 16, StandardK),
        yuvCase("1-cycle with other coefficients, 32-bit", 3, false, 33, 9, own),
        yuvCase("1-cycle, 16-bit", 2, false, 101, 63, StandardK),
        yuvCase("the combiner's K4, K5 step, 32-bit", 3, false, 16, 16, second, true),
    });
}

// A keyed rectangle of the key texture over a filled 32-bit background: colour (T - centre) ·
// scale, each channel's key clamp(width - |(T - centre) · scale|, 0, 1), the key alpha the
// smallest; the blender draws memory · alpha + pixel · (1 - alpha), so texels inside the key keep
// memory and the others draw.
Case keyCase(std::string name, Rgb center, Rgb scale, Rgb width) {
    return {std::move(name), 3, [=](List &l, Image &m) {
                constexpr uint32_t background = 0x20406080;
                l.push_back(scissor(0, 0, Width, Height));
                l.push_back(otherModes(FillModes, 0));
                l.push_back(fillColor(background));
                l.push_back(fillRect(0, 0, Width - 1, Height - 1));
                modelFill(m, {}, 0, 0, Width - 1, Height - 1, background);
                constexpr uint32_t KeyEnable = 1u << 8;
                l.push_back(otherModes(OneCycle | NoDither | KeyEnable, blender(0, 1, 0, 0, 0) | blender(1, 1, 0, 0, 0) | ForceBlend));
                l.push_back(combine(1, 6, 6, 7, 1));
                setKey(l, center, scale, width);
                loadKeyTexture(l);
                constexpr double ulx = 41, uly = 23;
                texRect(l, false, ulx, uly, ulx + KeyWidth, uly + KeyHeight, 0, 0, 1.0, 1.0);
                forEach({int32_t(ulx), int32_t(uly), int32_t(ulx + KeyWidth) - 1, int32_t(uly + KeyHeight) - 1}, [&](uint32_t x, uint32_t y) {
                    const Rgb t = keyTexel(x - uint32_t(ulx), y - uint32_t(uly));
                    const uint32_t tc[3] = {t.r, t.g, t.b}, cc[3] = {center.r, center.g, center.b};
                    const uint32_t sc[3] = {scale.r, scale.g, scale.b}, wc[3] = {width.r, width.g, width.b};
                    double alpha = 1.0;
                    uint32_t out[3];
                    for (int i = 0; i < 3; i++) {
                        const double product = (double(tc[i]) - double(cc[i])) / 255.0 * (double(sc[i]) / 255.0);
                        alpha = std::min(alpha, std::clamp(double(wc[i]) / 256.0 - std::abs(product), 0.0, 1.0));
                        out[i] = uint32_t(std::lround(std::clamp(product, 0.0, 1.0) * 255.0));
                    }
                    ASSERT_TRUE(alpha == 0.0 || alpha == 1.0) << "the rows keep the blend exact";
                    m.shade(x, y, alpha == 1.0 ? m.memory(x, y) : Rgb{out[0], out[1], out[2]});
                });
            }};
}

TEST_F(RdpReferenceTexturesVulkan, TheChromaKeyWeighsTexelsByTheirDistanceFromTheCentre) {
    run({
        // Black is inside the key, every texel with a full channel outside; colours draw unchanged.
        keyCase("black keyed", {0, 0, 0}, {255, 255, 255}, {256, 256, 256}),
        // Magenta inside; the drawn colours are T - centre.
        keyCase("magenta keyed", {255, 0, 255}, {255, 255, 255}, {256, 256, 256}),
        // Red and green ignored (widths past any distance): every texel without blue is keyed.
        keyCase("keyed by blue alone", {0, 0, 0}, {255, 255, 255}, {512, 768, 256}),
    });
}

} // namespace

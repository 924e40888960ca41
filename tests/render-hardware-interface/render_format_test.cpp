/*
 * Checks the byte size of a texel, or of a block for the compressed formats, and which formats
 * count as compressed, using raw format numbers.
 */
#include "drenn/render_format.h"

#include <gtest/gtest.h>

namespace {

using drenn::RenderFormat;
using drenn::RenderFormatBytes;

TEST(RenderFormatBytes, TexelAndBlockSizesFollowTheFormatGroups) {
    struct Case {
        uint32_t format;
        uint32_t bytes;
    };
    // The numbers sit mostly at the edges of each size group. Format 0 and values past the last
    // format give 1, so a division by the size never hits zero.
    const Case cases[] = {
        {0, 1},   {1, 16}, {4, 16}, {5, 12}, {8, 12}, {9, 8},  {14, 8},  {15, 8},  {18, 8},  {19, 4},
        {24, 4},  {30, 4}, {31, 4}, {32, 4}, {33, 8}, {34, 4}, {36, 4},  {37, 2},  {44, 2},  {48, 2},
        {49, 1},  {53, 1}, {54, 8}, {56, 8}, {57, 16}, {62, 16}, {63, 8}, {65, 8}, {66, 16}, {69, 16},
        {72, 16}, {74, 16}, {75, 1}, {0xFFFFFFFF, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFormatBytes(static_cast<RenderFormat>(c.format)), c.bytes) << "format " << c.format;
    }
}

TEST(RenderFormatBytes, OnlyTheBcFormatsAreBlockCompressed) {
    for (uint32_t value = 0; value <= 76; value++) {
        EXPECT_EQ(drenn::RenderFormatIsBlockCompressed(static_cast<RenderFormat>(value)), value >= 54 && value <= 74)
            << "format " << value;
    }
}

} // namespace

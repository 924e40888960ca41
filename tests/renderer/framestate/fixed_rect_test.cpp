/*
 * Checks the edge arithmetic of Tolvo::FixedRect, whose coordinates count quarter pixels: null
 * against empty, merging, rounding to pixels, intersection and containment.
 */
#include "tolvo/fixed_rect.h"

#include <gtest/gtest.h>

using Tolvo::FixedRect;

namespace {

TEST(FixedRectTest, NullEmptyAndMerge) {
    FixedRect merged;
    EXPECT_TRUE(merged.isNull());
    merged.merge(FixedRect(4, 8, 16, 20));
    EXPECT_EQ(merged, FixedRect(4, 8, 16, 20));
    EXPECT_TRUE(FixedRect(4, 4, 4, 8).isEmpty());
    EXPECT_FALSE(FixedRect(4, 4, 4, 8).isNull());
}

TEST(FixedRectTest, PixelEdgesRoundByTheirCeilFlag) {
    struct Case {
        FixedRect rect;
        bool ceil;
        int32_t left, right;
    };
    // Edges are divided by four and rounded down or up: -1 gives pixel -1 or 0, and 5 gives 1 or
    // 2.
    const Case cases[] = {
        {FixedRect(-1, 0, 5, 0), false, -1, 1},
        {FixedRect(-1, 0, 5, 0), true, 0, 2},
        {FixedRect(8, 0, 8, 0), true, 2, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rect.left(c.ceil), c.left);
        EXPECT_EQ(c.rect.right(c.ceil), c.right);
    }
    // Edges go outward to whole pixels before scaling: 5 becomes pixel 1, then 2, stored as 8; 10
    // becomes pixel 3, then 6, stored as 24.
    EXPECT_EQ(FixedRect(5, 5, 10, 10).scaled(2.0f, 2.0f), FixedRect(8, 8, 24, 24));
}

TEST(FixedRectTest, IntersectionAndContainment) {
    EXPECT_TRUE(FixedRect(0, 0, 8, 8).intersection(FixedRect(16, 16, 24, 24)).isNull());
    EXPECT_TRUE(FixedRect().intersection(FixedRect(0, 0, 8, 8)).isNull());
    EXPECT_EQ(FixedRect(0, 0, 8, 8).intersection(FixedRect(4, 2, 24, 6)), FixedRect(4, 2, 8, 6));
    EXPECT_TRUE(FixedRect(0, 0, 8, 8).contains(8, 8));
    EXPECT_FALSE(FixedRect().contains(0, 0));
    EXPECT_TRUE(FixedRect(0, 0, 8, 8).fullyContains(FixedRect(0, 2, 8, 6)));
    EXPECT_FALSE(FixedRect(0, 0, 8, 8).fullyContains(FixedRect(0, 2, 9, 6)));
}

} // namespace

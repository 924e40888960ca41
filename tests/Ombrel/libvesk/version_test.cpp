/*
 * Checks that text in the form major.minor.patch plus an optional suffix parses into a Version and
 * prints back, and that rejected text leaves the caller's value as it was.
 */
#include "vesk/version.h"

#include <gtest/gtest.h>

namespace {

using vesk::Version;

TEST(Version, ParsesNumbersAndSuffix) {
    struct Case {
        const char* text;
        Version expected;
        const char* text_form;
    };
    const Case cases[] = {
        {"0.1.12", {0, 1, 12, ""}, "0.1.12"},
        {"1.2.3-beta", {1, 2, 3, "-beta"}, "1.2.3-beta"},
        {"10.0.3+build7", {10, 0, 3, "+build7"}, "10.0.3+build7"},
        {"65535.0.65535", {65535, 0, 65535, ""}, "65535.0.65535"},
        {"1.2.3-", {1, 2, 3, "-"}, "1.2.3-"},
        {"007.0.1", {7, 0, 1, ""}, "7.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Old values in each field show that a successful parse overwrites them all, even when the
        // new suffix is empty.
        Version v{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "old"};
        ASSERT_TRUE(Version::from_string(c.text, v));
        EXPECT_EQ(v, c.expected);
        // Printing has its own expected text because leading zeros are lost: "007.0.1" parses to
        // 7, 0, 1 and prints as "7.0.1".
        EXPECT_EQ(v.to_string(), c.text_form);
    }
}

TEST(Version, RejectsBadTextsAndKeepsTheOutput) {
    for (const char* text : {"", "1", "1.2", "1.2.", "1.2.x", "1.2.3x", "1.2.3 ", "70000.0.0", "0.70000.0", "0.0.70000",
                             "1..3", ".1.2", "-1.2.3", "1.-2.3", "1.2.-3", "a.b.c", "1.2.3.4", "+1.2.3", "1.2.99999999999"}) {
        SCOPED_TRACE(text);
        Version v{9, 8, 7, "-kept"};
        EXPECT_FALSE(Version::from_string(text, v));
        EXPECT_EQ(v, (Version{9, 8, 7, "-kept"}));
    }
}

} // namespace

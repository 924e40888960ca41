/*
 * Loads a small test library, calls a function found by name, and checks moves and failed loads.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

namespace {

TEST(Module, LoadsLibraryAndResolvesSymbol) {
    platform::Module m = platform::Module::load(PLATFORM_TEST_MODULE_PATH);
    ASSERT_TRUE(m.loaded()) << m.error();
    auto fn = reinterpret_cast<int (*)(int)>(m.symbol("platform_test_answer"));
    ASSERT_NE(fn, nullptr);
    // The library's function doubles and adds one: 20 * 2 + 1 = 41.
    EXPECT_EQ(fn(20), 41);
    EXPECT_EQ(m.symbol("no_such_symbol"), nullptr);

    platform::Module moved = std::move(m);
    // Reads the moved-from object on purpose: the move must leave it unloaded.
    EXPECT_FALSE(m.loaded());
    EXPECT_TRUE(moved.loaded());
}

TEST(Module, MissingLibraryReportsError) {
    platform::Module m = platform::Module::load("/nonexistent/libnothing.so");
    EXPECT_FALSE(m.loaded());
    EXPECT_NE(m.error().find("libnothing.so"), std::string::npos);
    EXPECT_EQ(m.symbol("anything"), nullptr);
}

} // namespace

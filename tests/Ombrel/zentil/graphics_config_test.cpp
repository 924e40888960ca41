/*
 * Checks that setting a graphics configuration replaces the current one and passes the old and new
 * values to the registered receiver, if there is one.
 */
#include "zentil/graphics_config.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using zentil::renderer::GraphicsConfig;

TEST(GraphicsConfigTest, ReplacesTheCurrentSettingsAndHandsOverPreviousAndNew) {
    // The receiver refers to this local vector, so it must be unregistered before the test
    // returns.
    std::vector<std::pair<GraphicsConfig, GraphicsConfig>> handed_over;
    zentil::renderer::set_graphics_config_receiver(
        [&](const GraphicsConfig& previous, const GraphicsConfig& current) { handed_over.emplace_back(previous, current); });

    // The starting settings are read instead of assumed, because they live outside the test and
    // may already have been changed.
    const GraphicsConfig initial = zentil::renderer::get_graphics_config();
    GraphicsConfig first;
    first.res_option = 1;
    first.rr_manual_value = -5;
    GraphicsConfig second = first;
    second.ds_option = 4;
    second.developer_mode = true;
    zentil::renderer::set_graphics_config(first);
    zentil::renderer::set_graphics_config(second);

    EXPECT_EQ(zentil::renderer::get_graphics_config(), second);
    ASSERT_EQ(handed_over.size(), 2u);
    EXPECT_EQ(handed_over[0].first, initial);
    EXPECT_EQ(handed_over[0].second, first);
    EXPECT_EQ(handed_over[1].first, first);
    EXPECT_EQ(handed_over[1].second, second);

    // Without a receiver the settings are still kept.
    zentil::renderer::set_graphics_config_receiver({});
    zentil::renderer::set_graphics_config(first);
    EXPECT_EQ(zentil::renderer::get_graphics_config(), first);
    // The count stays at two, since the third change had no receiver to go to.
    EXPECT_EQ(handed_over.size(), 2u);
}

} // namespace

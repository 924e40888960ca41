#pragma once
#include "registry_state.h"
#include "test_support/file_text.h"
#include "test_support/temp_dir.h"
#include "vesk/config_path.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config/sound_settings.h"
#include "veskui/renderer/msaa_level.h"
#include "zentil/graphics_config.h"

#include <gtest/gtest.h>

namespace settings_test {

using test_support::read_file_text;
using test_support::write_file_text;

// An empty application folder and registry, and a receiver in place of the runtime's graphics
// thread that records every settings record handed over.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        veskui::config::detail::reset_registry();
        vesk::register_config_path(folder.path());
        veskui::renderer::set_max_msaa_level(2);
        zentil::renderer::set_graphics_config_receiver(
            [this](const zentil::renderer::GraphicsConfig&, const zentil::renderer::GraphicsConfig& current) {
                received.push_back(current);
            });
    }

    void TearDown() override {
        zentil::renderer::set_graphics_config_receiver({});
        veskui::config::detail::reset_registry();
    }

    // The program's tabs, in its order.
    void create_program_settings() {
        veskui::config::create_general_tab({.has_rumble = true, .has_gyro = true, .has_mouse_aim = true}, "General");
        veskui::config::create_graphics_tab("Graphics");
        veskui::config::create_sound_tab("Sound");
    }

    void load(const std::string& id) {
        std::lock_guard lock(veskui::config::get_config_mutex(id));
        veskui::config::get_config(id).load({});
    }

    // As at start-up: every registered configuration, then the controls file.
    void load_program_settings() { veskui::config::finalize(); }

    test_support::TempDir folder;
    std::vector<zentil::renderer::GraphicsConfig> received;
};

} // namespace settings_test

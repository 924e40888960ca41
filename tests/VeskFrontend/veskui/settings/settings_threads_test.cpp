#include "settings_fixture.h"
#include "vesk/config/config.h"

#include <atomic>
#include <thread>

namespace {

class SettingsThreads : public settings_test::SettingsTest {};

// The settings page edits on the UI thread while the input layer, the audio output, the
// renderer's graphics thread and the main thread's hot key use the same configurations.
// Run under ThreadSanitizer this finds any access that skips the configuration's lock; in
// every build, values written together under a lock are seen together by whoever holds it.
TEST_F(SettingsThreads, ReadersAndWritersOnSeveralThreadsStaySerialised) {
    create_program_settings();
    load_program_settings();
    std::atomic<int> handed_over{0};
    // The page stores resolution k with downsampling 2k; the defaults are Auto (2) and Off (0).
    std::atomic<int> torn_graphics{0};
    zentil::renderer::set_graphics_config_receiver(
        [&](const zentil::renderer::GraphicsConfig&, const zentil::renderer::GraphicsConfig& current) {
            ++handed_over;
            const bool defaults = current.res_option == 2 && current.ds_option == 0;
            if (!defaults && current.ds_option != 2 * current.res_option) {
                ++torn_graphics;
            }
        });

    constexpr int rounds = 400;
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        for (int i = 0; i < rounds; ++i) {
            {
                std::lock_guard lock(veskui::config::get_config_mutex("general"));
                vesk::config::Config& general = veskui::config::get_config("general");
                general.set_option_value("rumble_strength", static_cast<double>(i % 100));
                general.set_option_value("background_input_mode", static_cast<uint32_t>(i % 2));
            }
            {
                std::lock_guard lock(veskui::config::get_config_mutex("sound"));
                veskui::config::get_config("sound").set_option_value("main_volume", static_cast<double>(i % 101));
            }
            std::lock_guard lock(veskui::config::get_config_mutex("graphics"));
            vesk::config::Config& graphics = veskui::config::get_config("graphics");
            graphics.set_option_value("res_option", static_cast<uint32_t>(i % 3));
            graphics.set_option_value("ds_option", static_cast<uint32_t>((i % 3) * 2));
            if (i % 50 == 0) {
                graphics.save();
            }
            // The page's per-frame drain of refresh requests.
            for (const auto& update : graphics.get_option_update_queue()) {
                (void)graphics.get_option(update.option_index);
            }
            graphics.clear_option_update_queue();
        }
        stop = true;
    });
    // Rumble i % 100 goes with background input i % 2 (the defaults 25 and On agree too).
    std::atomic<int> torn_general{0};
    std::thread input([&] {
        while (!stop) {
            std::lock_guard lock(veskui::config::get_config_mutex("general"));
            const double rumble = veskui::config::has_rumble_option() ? veskui::config::get_rumble_strength() : 0.0;
            const bool odd = static_cast<int>(rumble) % 2 == 1;
            if (odd != veskui::config::get_background_input_mode()) {
                ++torn_general;
            }
            (void)veskui::config::get_joystick_deadzone();
            (void)veskui::config::get_mouse_sensitivity();
        }
    });
    std::atomic<int> volumes_out_of_range{0};
    std::thread audio([&] {
        while (!stop) {
            const double volume = veskui::config::get_main_volume();
            if (!(volume >= 0.0 && volume <= 100.0)) {
                ++volumes_out_of_range;
            }
        }
    });
    std::thread renderer([&] {
        veskui::config::set_msaa_support(true);
        for (uint32_t hz = 60; !stop; hz = hz == 240 ? 60 : hz + 1) {
            veskui::config::set_display_refresh_rate(hz);
        }
    });
    std::thread main_thread([&] {
        while (!stop) {
            veskui::config::toggle_window_mode();
        }
    });
    for (std::thread* thread : {&ui, &input, &audio, &renderer, &main_thread}) {
        thread->join();
    }
    EXPECT_GT(handed_over.load(), 0);
    EXPECT_EQ(torn_graphics.load(), 0);
    EXPECT_EQ(torn_general.load(), 0);
    EXPECT_EQ(volumes_out_of_range.load(), 0);
    EXPECT_EQ(veskui::config::get_main_volume(), static_cast<double>((rounds - 1) % 101));
}

} // namespace

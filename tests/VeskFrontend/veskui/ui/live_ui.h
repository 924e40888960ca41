#pragma once
// The UI started as the program starts it, without a device: the front end registered with
// input and the renderer bridge, a hidden SDL window, the fonts the build makes, the settings
// registry with the General settings, and an injected clock. Frames
// run the whole UI but draw nothing. Each case ends with the settings and input as a fresh
// program has them.
#include "input_reset.h"
#include "registered_front_end.h"
#include "registry_state.h"
#include "test_support/child_test.h"
#include "test_support/present_harness.h"
#include "test_support/temp_dir.h"
#include "tolvo/render_hooks.h"
#include "vesk/config_path.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "veskui/config/config_registry.h"
#include "veskui/config/general_settings.h"
#include "veskui/fonts.h"
#include "veskui/program_config.h"
#include "veskui/ui_lifecycle.h"
#include "veskui/window.h"
#include "zentil/clock.h"

#include <RmlUi/Core.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ui_test {

inline int64_t clock_now = 0;
inline int64_t test_clock() { return clock_now; }

// A working folder whose "assets" holds the built fonts, the style sheet and the icons.
inline void enter_asset_folder(const test_support::TempDir& folder) {
    namespace fs = std::filesystem;
    const fs::path assets = folder.path() / "assets";
    fs::create_directories(assets);
    for (const fs::directory_entry& entry : fs::directory_iterator(FONT_ASSETS_DIR)) {
        if (entry.is_directory()) {
            fs::create_directory_symlink(entry.path(), assets / entry.path().filename());
        } else {
            fs::create_symlink(entry.path(), assets / entry.path().filename());
        }
    }
    fs::create_symlink(fs::path(SOURCE_ASSETS_DIR) / "vesk.rcss", assets / "vesk.rcss");
    fs::create_directory_symlink(fs::path(SOURCE_ASSETS_DIR) / "icons", assets / "icons");
    fs::current_path(folder.path());
}

// A game of mod game id "halvex" registered and the mod manager set up for it.
inline void register_halvex_game() {
    GameEntry game;
    game.rom_hash = 1;
    game.internal_name = "CART";
    game.display_name = "Cartridge";
    game.game_id = "cart";
    game.mod_game_id = "halvex";
    vesk::register_game(game);
    vesk::mods::initialize_mods();
}

// Key identifiers that reach the toolkit's root in key-down events.
struct KeyRecorder : Rml::EventListener {
    void ProcessEvent(Rml::Event& event) override {
        keys.push_back(event.GetParameter<int>("key_identifier", 0));
    }
    std::vector<int> keys;
};

class LiveUi : public ::testing::Test {
protected:
    void SetUp() override {
        previous_folder = std::filesystem::current_path();
        enter_asset_folder(folder);
        veskui::programconfig::set_program_name("Halvex: Veskiled");
        veskui::programconfig::set_program_id("HalvexVeskiled");
        veskui::config::detail::reset_registry();
        vesk::register_config_path(folder.path());
        veskui::config::create_general_tab({}, "General");
        if (finalize_at_set_up) veskui::config::finalize();
        clock_now = 1'000'000'000;
        zentil::set_clock_source(test_clock);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("ui", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        veskui::set_window(window);
        veskui::register_primary_font("ChiaroNormal.otf", "Chiaro");
        veskui::register_extra_font("ChiaroBold.otf");
    }
    void TearDown() override {
        if (started) veskui::deinit_ui();
        Tolvo::set_render_hooks(nullptr, nullptr, nullptr);
        veskui::set_window(nullptr);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        zentil::set_clock_source(nullptr);
        veskinput::detail::reset_input_state();
        veskui::config::detail::reset_registry();
        vesk::forget_registered_games();
        // Writes still due land in this case's folder, not in the next one's.
        vesk::mods::flush_mod_config();
        std::filesystem::current_path(previous_folder);
    }

    // Hands the UI to a present harness at the given place and size: the harness brings up SDL
    // video itself, with its own window, and the renderer's hooks start the UI.
    bool start_on(test_support::PresentHarness& harness, int x, int y, int width, int height, std::string& error) {
        veskui::set_window(nullptr);
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        veskui::register_ui_hooks();
        if (!harness.open(x, y, width, height, error)) return false;
        started = true;
        return true;
    }
    void start() {
        veskui::init_ui(nullptr, nullptr);
        started = true;
        Rml::Context* context = Rml::GetContext("main");
        ASSERT_NE(context, nullptr);
        context->GetRootElement()->AddEventListener(Rml::EventId::Keydown, &recorder);
    }
    void set_general(const std::string& id, const vesk::config::ConfigValue& value) {
        std::lock_guard lock(veskui::config::get_config_mutex("general"));
        veskui::config::get_config("general").set_option_value(id, value);
    }
    static void frame() { veskui::draw_ui(nullptr, nullptr); }
    static void advance_ms(int64_t ms) { clock_now += ms * 1'000'000; }

    test_support::TempDir folder;
    std::filesystem::path previous_folder;
    SDL_Window* window = nullptr;
    bool started = false;
    bool finalize_at_set_up = true;  // cases that register more tabs finalize themselves
    KeyRecorder recorder;
    RegisteredFrontEnd front_end;
};

} // namespace ui_test

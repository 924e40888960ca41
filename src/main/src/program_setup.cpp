/*
 * Sets the program up in two steps that main runs in turn. prepare_program starts audio and
 * registers fonts, folders, games, patches, input settings, launcher hooks and texture packs.
 * program_configuration then gathers the callbacks through which the runtime reaches audio, input,
 * the window and the renderer. The first step has to be finished before the runtime starts,
 * because the games and hooks it registers are what the launcher works with.
 */
#include "veskiled/program_setup.h"

#include "veskiled/audio_output.h"
#include "veskiled/game_list.h"
#include "veskiled/launcher_hooks.h"
#include "veskiled/platform_callbacks.h"
#include "veskiled/window.h"

#include "vesk/config_path.h"
#include "vesk/game_registry.h"
#include "vesk/mod_facade.h"
#include "veskinput/controllers.h"
#include "veskinput/event_dispatch.h"
#include "veskinput/players.h"
#include "veskui/app_folder.h"
#include "veskui/fonts.h"
#include "veskui/front_end_hooks.h"
#include "veskui/launcher.h"
#include "veskui/message_box.h"
#include "veskui/program_config.h"
#include "veskui/renderer/tolvo_context.h"
#include "veskui/save_failures.h"
#include "veskui/ui_exports.h"

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const char* const program_name = "Halvex: Veskiled";
const char* const program_id = "HalvexVeskiled";
const char* const controller_database = "veskcontrollerdb.txt";

// The database is optional: without one SDL's own mappings serve.
void load_controller_mappings() {
    const std::filesystem::path path = veskui::get_program_path() / controller_database;
    std::error_code ec;
    // The overload with an error code does not throw. A path that cannot be examined counts as
    // absent, and startup goes on.
    if (!std::filesystem::exists(path, ec)) {
        return;
    }
    // The 1 makes SDL close the stream after reading, so nothing is left to free here. A negative
    // result is only logged, since the built-in mappings still work.
    if (SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(path.string().c_str(), "rb"), 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings from \"%s\": %s\n", path.string().c_str(), SDL_GetError());
    }
}

void register_texture_packs() {
    vesk::mods::ContentTypeInfo texture_packs;
    texture_packs.content_filename = "tolvo.json";
    texture_packs.allow_runtime_toggle = true;
    texture_packs.content_filename_ignores_case = true;
    texture_packs.on_enabled = enable_texture_pack_content;
    texture_packs.on_disabled = disable_texture_pack_content;
    texture_packs.on_reordered = reorder_texture_pack_content;
    // The content type comes first because the container registration needs its id: a tvz
    // container holds this one type. Within a mod, tolvo.json marks the content, whatever its
    // letter case.
    const uint64_t content_type = vesk::mods::register_mod_content_type(texture_packs);
    vesk::mods::register_mod_container_type("tvz", {content_type}, false);
}

} // namespace

void prepare_program() {
    veskui::programconfig::set_program_name(program_name);
    veskui::programconfig::set_program_id(program_id);
    // Input and the renderer bridge reach the front end through its hooks.
    veskui::register_front_end_hooks();

    // SDL's audio part is started before reset_audio, which begins at 48000 Hz. The runtime can
    // change the rate later through the set_frequency callback.
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    reset_audio(48000);
    load_controller_mappings();
    veskui::register_primary_font("ChiaroNormal.otf", "Chiaro");
    veskui::register_extra_font("ChiaroBold.otf");
    vesk::register_config_path(veskui::get_app_folder_path());
    veskui::report_save_failures();

    // Games are registered before the launcher callbacks are set, so the stored ROM of the first
    // entry can be looked up by its id when a boot is requested.
    for (const GameEntry& game : game_entries()) {
        vesk::register_game(game);
    }
    veskui::register_ui_exports();
    register_game_sections();
    register_game_patches();
    veskinput::set_single_player_mode(false);
    // Between one and four players are allowed, matching the console's four controller ports.
    veskinput::set_player_count_limits(1, 4);
    // The developer inspector needs the pointer where it is, over the game's mouse aim.
    veskinput::set_pointer_claim(veskui::renderer::is_inspector_open);
    create_config_tabs();
    veskui::set_launcher_init_callback(on_launcher_init);
    veskui::set_launcher_update_callback(on_launcher_update);
    register_texture_packs();
}

vesk::Configuration program_configuration(const vesk::Version& version) {
    vesk::Configuration configuration;
    configuration.project_version = version;
    configuration.rsp_callbacks.get_rsp_microcode = get_rsp_microcode;
    configuration.renderer_callbacks.create_render_context = create_render_context_callback;
    // These lists fill the members by position, so their order must follow the order in which the
    // runtime declares the callbacks.
    configuration.audio_callbacks = {queue_samples, get_frames_remaining, set_frequency};
    configuration.input_callbacks = {veskinput::poll_inputs, veskinput::get_n64_input, veskinput::set_rumble,
                                     get_connected_device_info};
    configuration.gfx_callbacks = {create_gfx, create_window, update_gfx};
    configuration.events_callbacks.vi_callback = veskinput::update_rumble;
    configuration.error_handling_callbacks.message_box = veskui::message_box;
    configuration.threads_callbacks.get_game_thread_name = get_game_thread_name;
    // Designated initializers must keep the declaration order of the fields, so a new flag has to
    // go in at its declared place.
    configuration.message_requeue_flags = {.timer = true, .sp = true, .si = true, .ai = false, .vi = false, .pi = false, .dp = true};
    return configuration;
}

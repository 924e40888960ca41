/*
 * Answers the runtime's questions about this game: which microcode runs a task, what a game thread
 * is called, what is plugged into a port and which renderer draws. It also passes texture pack
 * changes on to the renderer. The functions keep no state of their own; program_setup.cpp puts
 * them into the configuration and the mod content type.
 */
#include "veskiled/platform_callbacks.h"

#include "veskiled/game_list.h"

#include "veskinput/controllers.h"
#include "veskinput/players.h"
#include "veskui/renderer/texture_pack_actions.h"
#include "veskui/renderer/tolvo_context.h"
#include "zentil/os_records.h"

#include <cstdio>

namespace {

constexpr uint32_t audio_task = 2;
constexpr int present_early_mode = 2;

// Two threads share id 0, so priority tells them apart: 254 and 150 have names and any other gives
// "0". An id without a name, such as 6, becomes its number.
std::string thread_role(const OSThread* thread) {
    switch (thread->id) {
    case 0:
        return thread->priority == 254 ? "VIMGR" : thread->priority == 150 ? "PIMGR" : "0";
    case 1: return "IDLE";
    case 2: return "FAULT";
    case 3: return "MAIN";
    case 4: return "AUDIO";
    case 5: return "GAME";
    case 7: return "RESET";
    default: return std::to_string(thread->id);
    }
}

constexpr zentil::ConnectedDeviceInfo rumble_controller{zentil::Device::Controller, zentil::Pak::RumblePak};
constexpr zentil::ConnectedDeviceInfo nothing{zentil::Device::None, zentil::Pak::None};

} // namespace

vesk::RspUcodeFunc* get_rsp_microcode(const OSTask* task) {
    if (task->type == audio_task) {
        return game_audio_microcode();
    }
    std::fprintf(stderr, "Unknown task: %u\n", task->type);
    // Only audio tasks have microcode here. Any other type is logged and answered with null.
    return nullptr;
}

std::string get_game_thread_name(const OSThread* thread) { return "[Game] " + thread_role(thread); }

zentil::ConnectedDeviceInfo get_connected_device_info(int port) {
    if (veskinput::get_num_players() != 0) {
        // Once players are assigned, the assignment alone decides, and a connected pad without a
        // player counts as nothing.
        return veskinput::is_player_valid(port, false) ? rumble_controller : nothing;
    }
    // No player assigned yet: port 0 always has a controller, the others one per open pad.
    if (port == 0 || (port > 0 && uint64_t(port) < veskinput::get_connected_controller_count())) {
        return rumble_controller;
    }
    return nothing;
}

std::unique_ptr<zentil::renderer::RendererContext> create_render_context_callback(uint8_t* rdram,
                                                                                  zentil::WindowHandle window,
                                                                                  bool developer_mode) {
    std::unique_ptr<zentil::renderer::RendererContext> context;
    veskui::renderer::create_tolvo_context(context, rdram, window, present_early_mode, developer_mode);
    return context;
}

void enable_texture_pack_content(vesk::mods::ModManager& manager, vesk::mods::OpenedMod& mod) {
    veskui::renderer::enable_texture_pack(manager, mod);
}

void disable_texture_pack_content(vesk::mods::ModManager&, vesk::mods::OpenedMod& mod) {
    veskui::renderer::disable_texture_pack(mod);
}

void reorder_texture_pack_content(vesk::mods::ModManager&) { veskui::renderer::trigger_texture_pack_update(); }

/*
 * Hands the user interface's functions to the input code and to the renderer as two tables of
 * hooks. Both can then call into the interface through their table, while the headers that name
 * these functions are included only here. Neither table holds these functions until
 * register_front_end_hooks has run, so it belongs before the first use of a hook.
 */
#include "veskui/front_end_hooks.h"

#include "veskinput/front_end_hooks.h"
#include "veskui/assign_players_modal.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/general_settings.h"
#include "veskui/config/graphics_settings.h"
#include "veskui/config_page_controls.h"
#include "veskui/dropped_files.h"
#include "veskui/message_box.h"
#include "veskui/mod_menu.h"
#include "veskui/renderer/front_end_hooks.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_input.h"
#include "veskui/ui_lifecycle.h"

namespace veskui {

void register_front_end_hooks() {
    // Designated initializers must follow the order in which the table declares its members, so a
    // new hook has to be placed accordingly.
    veskinput::set_front_end_hooks({
        .queue_event = queue_event,
        .is_context_taking_input = is_context_taking_input,
        .is_mouse_active = is_mouse_active,
        .activate_mouse = activate_mouse,
        .open_quit_game_prompt = open_quit_game_prompt,
        .drop_files = drop_files,
        .update_mod_menu = update_mod_menu,
        .close_assign_players_modal = close_assign_players_modal,
        .request_update_of_live_page = ConfigPageControls::request_update_of_live_page,
        .toggle_window_mode = config::toggle_window_mode,
        .save_shown_tab = config::save_shown_tab,
        .has_rumble_option = config::has_rumble_option,
        .get_rumble_strength = config::get_rumble_strength,
        .get_joystick_deadzone = config::get_joystick_deadzone,
        .has_mouse_aim_option = config::has_mouse_aim_option,
        .get_mouse_sensitivity = config::get_mouse_sensitivity,
    });
    renderer::set_front_end_hooks({
        .register_ui_hooks = register_ui_hooks,
        .set_msaa_support = config::set_msaa_support,
        .set_display_refresh_rate = config::set_display_refresh_rate,
        .message_box = message_box,
    });
}

} // namespace veskui

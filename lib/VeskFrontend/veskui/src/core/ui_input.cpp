/*
 * Turns queued SDL events into input for the UI's toolkit context and decides whether the mouse or
 * keys and controllers are in charge. queue_event only stores an event; process_ui_input, run once
 * a frame under the UI lock, drains the queue, feeds contexts that want input, repeats a held
 * controller key and gathers in FrameFlags what was used. From those flags update_input_mode sets
 * the mode and focus_top_context then adjusts the focus, in that order, because the second reads
 * mode_changed from the first.
 */
#include "veskui/ui_input.h"

#include "veskui/config/config_modal.h"
#include "veskui/config/general_settings.h"
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/focus_order.h"
#include "veskui/menu_actions.h"
#include "veskui/prompt.h"
#include "veskui/system_interface_sdl.h"
#include "veskui/ui_contexts.h"

#include "ui_state.h"

#include "vesk/current_game.h"
#include "veskinput/controllers.h"
#include "veskinput/players.h"
#include "veskinput/profiles.h"
#include "zentil/clock.h"

#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>

#include <atomic>
#include <cmath>
#include <concurrentqueue.h>

namespace veskui {
namespace {

// The number is the initial capacity, not a limit: enqueue allocates more when it is full.
moodycamel::ConcurrentQueue<SDL_Event> ui_event_queue(1024);
// True from program start until some input decides the mode; then a copy of the mode.
std::atomic<bool> mouse_active_flag{true};

// The one key being repeated for a controller button or stick, 0 for none. A newer press replaces
// it; keyboard keys never enter here.
SDL_Keycode held_key = 0;
// Means something only while held_key is not 0.
int64_t next_repeat_time = 0; // nanoseconds on the console clock's host time

// A key held from time 0 is sent at once, again at 0.5 s, then at 0.55 s, 0.60 s and so on.
constexpr int64_t first_repeat_delay = 500'000'000;
constexpr int64_t repeat_interval = 50'000'000;

int64_t now() { return zentil::time_since_start(); }

void press(Rml::Context* context, SDL_Keycode key) {
    Rml::Input::KeyIdentifier identifier = convert_sdl_key(key);
    // Covers function keys that the conversion leaves unknown. Both enumerations run in sequence
    // from F15 to F24, so the offset carries over: SDLK_F17 is 2 past SDLK_F15 and becomes KI_F15
    // + 2, which is KI_F17.
    if (identifier == Rml::Input::KI_UNKNOWN && key >= SDLK_F15 && key <= SDLK_F24) {
        identifier = static_cast<Rml::Input::KeyIdentifier>(Rml::Input::KI_F15 + (key - SDLK_F15));
    }
    context->ProcessKeyDown(identifier, 0);
}

void hold(Rml::Context* context, SDL_Keycode key) {
    press(context, key);
    held_key = key;
    next_repeat_time = now() + first_repeat_delay;
}

bool is_bound(int profile, veskinput::GameInput input, int button) {
    // A negative profile, as sending_controller_profile gives for a controller it can't find, has
    // nothing bound.
    if (profile < 0) return false;
    for (int slot = 0; slot < 2; slot++) {
        const veskinput::InputField& field = veskinput::get_input_binding(profile, input, slot);
        // The type is tested first so that the id left in an empty slot can't match a button.
        if (field.input_type != veskinput::InputType::None && field.input_id == button) return true;
    }
    return false;
}

SDL_Keycode dpad_key(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDLK_RIGHT;
    default: return 0;
    }
}

// The key a controller button stands for in the menus: the first menu input bound to it in
// player 1's controller profile, else the D-pad's arrow; 0 for none.
SDL_Keycode button_key(int button, bool& from_table) {
    const int profile = veskinput::get_player_input_profile(0, veskinput::InputDevice::Controller);
    for (const MenuActionMapping& mapping : menu_action_mappings) {
        if (is_bound(profile, mapping.input, button)) {
            from_table = true;
            return mapping.key;
        }
    }
    from_table = false;
    // The D-pad steers the menus even with no menu input bound to it, but a binding found above
    // takes precedence over its arrow.
    return dpad_key(button);
}

// The profile of the controller that sent the event.
int sending_controller_profile(const SDL_Event& event) {
    // In single player mode one profile serves whichever controller sent the event; otherwise the
    // controller is looked up by the event's instance id.
    if (veskinput::is_single_player_mode()) return veskinput::get_sp_controller_profile();
    SDL_GameController* controller = veskinput::get_controller_from_instance_id(event.cbutton.which);
    return controller != nullptr ? veskinput::get_controller_profile(controller) : -1;
}

// Gathered over all events of one frame and judged once at its end, so the order of events within
// the frame doesn't matter.
struct FrameFlags {
    bool key_used = false;
    bool controller_used = false;
    bool nonmouse_used = false;
    bool mouse_used = false;
};

void handle_stick(UiState& state, const SDL_Event& event, bool takes_input, FrameFlags& flags) {
    const int axis = event.caxis.axis;
    const float t = static_cast<float>(event.caxis.value) / 32768.0f;
    bool& latch = axis == SDL_CONTROLLER_AXIS_LEFTX ? state.stick_x_held : state.stick_y_held;
    const SDL_Keycode negative = axis == SDL_CONTROLLER_AXIS_LEFTY ? SDLK_UP : SDLK_LEFT;
    const SDL_Keycode positive = axis == SDL_CONTROLLER_AXIS_LEFTY ? SDLK_DOWN : SDLK_RIGHT;
    const SDL_Keycode key = t < 0 ? negative : positive;
    if (std::fabs(t) > 0.5f) {
        if (!latch) {
            // Latched even when no context takes input: a stick already pushed over when a menu
            // appears presses nothing until it has been back at the centre.
            latch = true;
            if (takes_input) hold(state.context, key);
        }
        flags.controller_used = true;
        flags.nonmouse_used = true;
    } else if (std::fabs(t) < 0.15f && latch) {
        // Back at the centre the stick's key stops, whichever side of zero it rests on.
        latch = false;
        // Only this axis's keys are dropped, so centring the stick sideways leaves a held up or
        // down repeating.
        if (held_key == negative || held_key == positive) held_key = 0;
    }
    if (takes_input) handle_sdl_event_for_rml(state.context, event);
}

// Feeds one event to the toolkit if a context wants it and notes which device was used. The flags
// are raised whether or not a context takes the event, so the mode follows the player even with no
// menu open.
void handle_event(UiState& state, const SDL_Event& event, bool takes_input, bool takes_mouse, FrameFlags& flags) {
    Rml::Context* context = state.context;
    const auto feed_if = [&](bool condition) {
        if (condition) handle_sdl_event_for_rml(context, event);
    };
    switch (event.type) {
    case SDL_KEYDOWN:
        // Escape raises no flag, so it changes neither the input mode nor cont_active;
        // process_ui_input treats it as the menu toggle.
        if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            feed_if(takes_input);
            return;
        }
        flags.key_used = true;
        flags.nonmouse_used = true;
        if (event.key.keysym.scancode == SDL_SCANCODE_F8 && config::get_debug_mode()) {
            Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
        }
        feed_if(takes_input);
        return;
    case SDL_MOUSEMOTION: {
        const float dx = static_cast<float>(event.motion.x - state.last_mouse_x);
        const float dy = static_cast<float>(event.motion.y - state.last_mouse_y);
        // Outside mouse mode a small movement doesn't count as using the mouse. The stored
        // position isn't updated here, so slow movement adds up from the same starting point: from
        // (0, 0), a move to (60, 0) is 60 away and ignored, and one on to (60, 90) is about 108
        // away and counts.
        if (!state.mouse_mode && std::sqrt(dx * dx + dy * dy) < 100.0f) {
            feed_if(takes_input);
            return;
        }
        state.last_mouse_x = event.motion.x;
        state.last_mouse_y = event.motion.y;
        // While the controller is in use even a large movement doesn't switch to the mouse; a
        // mouse button does.
        if (state.cont_active) {
            feed_if(takes_input);
        } else {
            flags.mouse_used = true;
            feed_if(takes_mouse);
        }
        return;
    }
    case SDL_MOUSEBUTTONDOWN:
        flags.mouse_used = true;
        feed_if(takes_mouse);
        return;
    case SDL_MOUSEBUTTONUP:
    // Releases and the wheel are passed on but don't switch the mode.
    case SDL_MOUSEWHEEL:
        feed_if(takes_mouse);
        return;
    case SDL_CONTROLLERAXISMOTION:
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX || event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            handle_stick(state, event, takes_input, flags);
        } else {
            feed_if(takes_input);
        }
        return;
    case SDL_CONTROLLERBUTTONDOWN: {
        bool from_table = false;
        const SDL_Keycode key = button_key(event.cbutton.button, from_table);
        // The mapped key is sent and starts repeating only if a context takes input; the raw
        // controller event is fed separately below.
        if (key != 0 && takes_input) hold(context, key);
        flags.controller_used = true;
        flags.nonmouse_used = true;
        feed_if(takes_input);
        return;
    }
    case SDL_USEREVENT:
        // Setting a latch without pressing a key silences that axis until the stick has come back
        // within 0.15 of the centre.
        if (event.user.code == 0) state.stick_x_held = true;
        if (event.user.code == 1) state.stick_y_held = true;
        feed_if(takes_input);
        return;
    default:
        feed_if(takes_input);
        return;
    }
}

} // namespace

void queue_event(const SDL_Event& event) { ui_event_queue.enqueue(event); }

// Switches to the mouse at once instead of waiting for the next frame's input step. Does nothing
// while there is no UI state.
void activate_mouse() {
    std::lock_guard lock(ui_mutex());
    if (UiState* state = ui_state()) {
        update_input_mode(*state, true, false);
        focus_top_context(*state, true, false);
    }
}

// Reads the atomic copy, so it needs no UI lock.
bool is_mouse_active() { return mouse_active_flag.load(); }

bool get_cont_active() {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    return state != nullptr && state->cont_active;
}

void process_ui_input(UiState& state) {
    // Read once before the loop, so a toggle event that closes the settings while being handled
    // doesn't open them again below.
    const bool settings_shown = config::is_modal_initialized() && is_context_shown(config::get_modal_context());
    // While input is being captured the queue is still drained, but events reach neither a prompt
    // nor handle_event.
    const bool capturing = veskinput::is_capturing_input();
    FrameFlags flags;
    SDL_Event event;
    while (ui_event_queue.try_dequeue(event)) {
        // Asked anew for each event, because handling the previous one may have shown or hidden a
        // context.
        const bool takes_input = is_context_taking_input();
        const bool takes_mouse = is_context_capturing_mouse();
        // Done before anything can skip the event, so a release stops its key even during capture.
        // Only the key now repeating is cleared: with up held and then right, letting go of up
        // leaves right repeating.
        if (event.type == SDL_CONTROLLERBUTTONUP) {
            bool from_table = false;
            const SDL_Keycode key = button_key(event.cbutton.button, from_table);
            if (key != 0 && key == held_key) held_key = 0;
        }
        // A controller button counts by the profile of the controller that sent it, not player
        // 1's; Escape counts whatever the bindings are.
        const bool toggle_menu =
            (event.type == SDL_CONTROLLERBUTTONDOWN &&
             is_bound(sending_controller_profile(event), veskinput::GameInput::TOGGLE_MENU, event.cbutton.button)) ||
            (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
        // On a prompt the key answers it, and reaches neither the window under it nor the game.
        if (!capturing && toggle_menu && press_prompt_cancel()) continue;
        if (!capturing) handle_event(state, event, takes_input, takes_mouse, flags);
        if (!settings_shown && vesk::is_game_started() && toggle_menu) {
            config::open();
        }
    }
    // Runs after the queue is drained, so a release in this frame prevents the repeat. At most one
    // is sent a frame, and the next is counted from the due time, not from now: due at 500 ms and
    // sent at 516 ms, the next is still due at 550 ms.
    if (held_key != 0 && now() >= next_repeat_time) {
        press(state.context, held_key);
        next_repeat_time += repeat_interval;
    }
    // A frame without use keeps the old value. If several devices were used, the controller wins.
    if (flags.key_used || flags.controller_used || flags.mouse_used) state.cont_active = flags.controller_used;
    update_input_mode(state, flags.mouse_used, flags.nonmouse_used);
    focus_top_context(state, flags.mouse_used, flags.nonmouse_used);
}

// Keys and controllers win over the mouse when both were used. mode_changed is true only after the
// call that flips the mode, which lets focus_top_context react to the switch once.
void update_input_mode(UiState& state, bool mouse_used, bool nonmouse_used) {
    state.mode_changed = false;
    if (nonmouse_used) {
        if (state.mouse_mode) {
            state.mouse_mode = false;
            state.mode_changed = true;
        }
        state.mode_known = true;
        mouse_active_flag.exchange(state.mouse_mode);
    } else if (mouse_used) {
        if (!state.mouse_mode) {
            state.mouse_mode = true;
            state.mode_changed = true;
        }
        state.mode_known = true;
        mouse_active_flag.exchange(state.mouse_mode);
    } else if (state.mode_known) {
        // Until some input has decided the mode this is skipped, and the flag keeps its starting
        // value of true although mouse_mode starts false.
        mouse_active_flag.exchange(state.mouse_mode);
    }
    // Runs every frame, not just on a switch, so a context that has newly come to the top gets the
    // right attribute too. The attribute is touched only when it differs.
    const ShownContext* top = top_mouse_context(state);
    if (top == nullptr || top->document == nullptr) return;
    Rml::Element* window = top->document->GetElementById("window");
    if (window == nullptr) return;
    if (state.mouse_mode) {
        if (!window->HasAttribute("mouse-active")) window->SetAttribute("mouse-active", true);
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

void focus_top_context(UiState& state, [[maybe_unused]] bool mouse_used, bool nonmouse_used) {
    const ShownContext* top = top_mouse_context(state);
    if (top == nullptr || top->document == nullptr) return;
    if (nonmouse_used) {
        // Copied because top points into the list of shown contexts and would dangle if that list
        // changed during the calls below.
        const ContextId id = top->id;
        Rml::ElementDocument* document = top->document;
        id.open();
        Element* focused = id.get_focused_element();
        // An element that has the focus and can keep it is left alone, so normal navigation isn't
        // disturbed.
        if (focused == nullptr || focused->get_focus_state() != 1) {
            // The element last hovered, else the one the context chose (a prompt's safe button),
            // else the first in focus order.
            Element* hovered = id.get_root_element()->last_hovered;
            Element* chosen = id.get_autofocus_element();
            if (hovered != nullptr && hovered->get_focus_state() == 1) {
                hovered->focus();
            } else if (chosen != nullptr && chosen->get_focus_state() == 1) {
                chosen->focus();
            } else if (Rml::Element* autofocus = find_autofocus_element(document)) {
                autofocus->Focus(false);
            }
        }
        id.close();
    } else if (!state.cont_active && state.mouse_mode && state.mode_changed) {
        // Switching to the mouse leaves nothing focused.
        if (Rml::Element* leaf = top->document->GetFocusLeafNode()) leaf->Blur();
    }
}

} // namespace veskui

#pragma once
// The UI's process-wide state, its lock, and what the lifecycle, the context list and the input
// path share. Guarded by the UI lock; see ui_lifecycle.h for the threads.
#include "veskui/rml_render_interface.h"
#include "veskui/system_interface_sdl.h"
#include "veskui/ui_context.h"

#include <RmlUi/Core/EventListener.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Rml {
class Context;
class Event;
} // namespace Rml

namespace veskui {

using UiEventCallback = void (*)(const std::string& args, Rml::Event& event);

class UiEventListener final : public Rml::EventListener {
public:
    UiEventListener(UiEventCallback callback, std::string args) : callback(callback), args(std::move(args)) {}
    void ProcessEvent(Rml::Event& event) override { callback(args, event); }

private:
    UiEventCallback callback;
    std::string args;
};

// Turns an event attribute "name:args" into a listener of a registered callback. The program
// registers none, so inline event attributes attach nothing.
class UiEventListenerInstancer final : public Rml::EventListenerInstancer {
public:
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element* element) override;

    std::unordered_map<std::string, UiEventCallback> callbacks;
    std::unordered_map<std::string, UiEventListener> listeners;
};

struct ShownContext {
    ContextId id;
    Rml::ElementDocument* document;
};

struct UiState {
    bool mode_changed = false;
    std::vector<ShownContext> shown_contexts;
    // Set by hide_all_contexts_at_game_picture: how many game pictures had been presented then.
    std::optional<uint64_t> hide_at_game_picture;
    bool mode_known = false;
    bool mouse_mode = false;
    bool cont_active = false;
    bool stick_x_held = false;
    bool stick_y_held = false;
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    std::unique_ptr<SystemInterface_SDL> system_interface;
    // Empty when the UI runs without a device: frames take input and update, but draw nothing.
    RmlRenderInterface_Tolvo render_interface;
    Rml::Context* context = nullptr;
    UiEventListenerInstancer event_listener_instancer;
};

// The UI lock: recursive, held by the draw hook for its whole frame and by every thread that has
// a UI context open. Order: UI lock, prompt lock, a context's own lock.
std::recursive_mutex& ui_mutex();
// Null before init_ui and after deinit_ui.
UiState* ui_state();
// Makes `state` the current state and hands back the previous one.
std::unique_ptr<UiState> exchange_ui_state(std::unique_ptr<UiState> state);

// The topmost shown context that captures the mouse, or null; under the UI lock.
const ShownContext* top_mouse_context(UiState& state);

// The input step of a frame (under the UI lock).
void process_ui_input(UiState& state);
void update_input_mode(UiState& state, bool mouse_used, bool nonmouse_used);
void focus_top_context(UiState& state, bool mouse_used, bool nonmouse_used);

} // namespace veskui

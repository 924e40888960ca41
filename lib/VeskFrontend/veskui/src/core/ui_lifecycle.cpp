/*
 * Starts, draws and shuts down the UI through the three render hooks. init_ui builds the toolkit
 * and publishes the state before the documents are made; draw_ui then runs each frame: it chooses
 * what to show, processes input, updates the shown contexts and renders. deinit_ui undoes this in
 * reverse, destroying contexts while the toolkit still runs. Images pass through to the render
 * interface's queue and become textures when a document loads them.
 */
#include "veskui/ui_lifecycle.h"

#include "veskui/app_folder.h"
#include "veskui/assign_players_modal.h"
#include "veskui/color_element.h"
#include "veskui/color_parser.h"
#include "veskui/config/config_modal.h"
#include "veskui/config/general_settings.h"
#include "veskui/fonts.h"
#include "veskui/launcher.h"
#include "veskui/mod_menu.h"
#include "veskui/prompt.h"
#include "veskui/save_failures.h"
#include "veskui/styling.h"
#include "veskui/ui_contexts.h"
#include "veskui/window.h"

#include "ui_state.h"

#include "tolvo/render_hooks.h"
#include "vesk/current_game.h"

#include <RmlUi/Core.h>
#include <RmlUi/Debugger.h>

#include <SDL_hints.h>
#include <SDL_video.h>

#include <algorithm>
#include <stdexcept>

namespace veskui {

namespace {

// Used by draw_ui only.
bool background_hint_set = false;
bool last_background_mode = false;
// The size last given to the toolkit. deinit_ui zeroes it so that a UI started later passes its
// size on in its first frame.
uint32_t last_frame_width = 0;
uint32_t last_frame_height = 0;

std::string asset_path_text(const std::string& name) {
    // u8string gives UTF-8 whatever the platform's own path encoding is; the bytes are copied
    // unchanged into the std::string that RmlUi takes.
    const std::u8string path = get_asset_path(name).u8string();
    return std::string(path.begin(), path.end());
}

// The render interface goes last, because RmlUi still releases its textures and geometry through
// it during Shutdown. Shutdown also destroys the context, so the pointer is cleared.
void shut_down_rmlui(UiState& state) {
    Rml::Debugger::Shutdown();
    Rml::Shutdown();
    state.context = nullptr;
    state.render_interface.reset();
}

std::unique_ptr<UiState> init_rmlui(SDL_Window* window, drenn::RenderInterface* render_interface,
                                    drenn::RenderDevice* device) {
    auto state = std::make_unique<UiState>();
    state->system_interface = std::make_unique<SystemInterface_SDL>();
    // Without a device the render interface stays empty, and draw_ui then lays out but draws
    // nothing.
    if (render_interface != nullptr && device != nullptr) {
        state->render_interface.init(render_interface, device);
    }
    // The interfaces must be set before Initialise. RmlUi keeps plain pointers to them and to the
    // listener instancer; these stay valid when the state changes hands, since the UiState itself
    // stays put on the heap.
    Rml::SetSystemInterface(state->system_interface.get());
    Rml::SetRenderInterface(state->render_interface.get_rml_interface());
    Rml::Factory::RegisterEventListenerInstancer(&state->event_listener_instancer);
    Rml::Initialise();
    register_color_element();
    register_color_parser();
    // With no window the context starts at 0 x 0 and gets its size from the first framebuffer.
    int width = 0;
    int height = 0;
    if (window != nullptr) SDL_GetWindowSizeInPixels(window, &width, &height);
    state->context = Rml::CreateContext("main", {width, height});
    Rml::Debugger::Initialise(state->context);
    for (const BuiltInFont& font : built_in_fonts) {
        Rml::LoadFontFace(asset_path_text(font.file), font.fallback, Rml::Style::FontWeight::Auto);
    }
    const RegisteredFonts fonts = get_registered_fonts();
    if (fonts.primary_file.empty()) {
        // The toolkit must not outlive the interfaces this state owns.
        shut_down_rmlui(*state);
        throw std::runtime_error("No primary font was registered with veskui::register_primary_font");
    }
    Rml::LoadFontFace(asset_path_text(fonts.primary_file), false, Rml::Style::FontWeight::Auto);
    for (const std::string& file : fonts.extra_files) {
        Rml::LoadFontFace(asset_path_text(file), false, Rml::Style::FontWeight::Auto);
    }
    return state;
}

void init_documents() {
    // The stylesheet is set up before the documents that follow.
    init_styling(get_asset_path("vesk.rcss"));
    init_launcher();
    build_prompt_document();
    init_assign_players_modal();
    config::init_modal();
}


} // namespace

Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const Rml::String& value, Rml::Element*) {
    // Listeners are cached by the whole attribute value, so elements with the same text share one.
    // An unordered_map never moves its elements when it grows, which keeps the pointers already
    // handed to RmlUi valid.
    if (auto found = listeners.find(value); found != listeners.end()) return &found->second;
    const size_t colon = value.find(':');
    // Without a colon the whole value is the name. A name that isn't registered yields null.
    const std::string name = value.substr(0, colon);
    const std::string args = colon == std::string::npos ? std::string() : value.substr(colon);
    const auto callback = callbacks.find(name);
    if (callback == callbacks.end()) return nullptr;
    return &listeners.try_emplace(value, callback->second, args).first->second;
}

void register_ui_hooks() { Tolvo::set_render_hooks(init_ui, draw_ui, deinit_ui); }

void init_ui(drenn::RenderInterface* render_interface, drenn::RenderDevice* device) {
    // Published first, so that ui_state() already returns the new state while the documents are
    // being built.
    exchange_ui_state(init_rmlui(get_window(), render_interface, device));
    init_documents();
}

void draw_ui(drenn::RenderCommandList* command_list, drenn::RenderFramebuffer* framebuffer) {
    const bool background_mode = config::get_background_input_mode();
    // The hint is set in the first frame in any case, then only when the setting changes.
    if (!background_hint_set || background_mode != last_background_mode) {
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", background_mode ? "1" : "0");
        background_hint_set = true;
    }
    last_background_mode = background_mode;

    bool nothing_shown = false;
    {
        // Only the answer is carried out of this block. The lock is released before the contexts
        // below are shown, so the state is looked up again afterwards, as it may be gone by then.
        std::lock_guard lock(ui_mutex());
        if (ui_state() == nullptr) return;
        nothing_shown = ui_state()->shown_contexts.empty();
    }
    // Brings the launcher back in whichever frame finds nothing shown and no game started.
    if (nothing_shown && !vesk::is_game_started()) {
        show_context(get_launcher_context());
    }
    // Over the launcher, which shows only where nothing else is.
    show_waiting_save_failure();

    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    if (state == nullptr) return;
    if (state->hide_at_game_picture) {
        // The present thread counts a game picture before it calls this hook for that frame.
        if (Tolvo::game_pictures_presented() > *state->hide_at_game_picture) hide_all_contexts();
    } else {
        process_ui_input(*state);
    }
    if (state->shown_contexts.empty()) return;

    const ContextId launcher = get_launcher_context();
    if (std::any_of(state->shown_contexts.begin(), state->shown_contexts.end(),
                    [launcher](const ShownContext& shown) { return shown.id == launcher; })) {
        update_launcher();
    }
    // Iterates over a copy, so an update that shows or hides a context can't invalidate the loop.
    // One hidden on the way still gets its update this frame.
    const std::vector<ShownContext> shown = state->shown_contexts;
    for (const ShownContext& entry : shown) {
        entry.id.open();
        entry.id.process_updates();
        entry.id.close();
    }

    if (framebuffer == nullptr || command_list == nullptr || state->render_interface.get_rml_interface() == nullptr) {
        // Without a device the frame only settles styles and layout.
        state->context->Update();
        return;
    }
    const uint32_t width = framebuffer->getWidth();
    const uint32_t height = framebuffer->getHeight();
    // Scales the layout by height alone, relative to 1080: a height of 1440 gives 1.33 and 2160
    // gives 2.
    state->context->SetDensityIndependentPixelRatio(static_cast<float>(height) / 1080.0f);
    state->render_interface.start(command_list, width, height);
    if (width != last_frame_width || height != last_frame_height) {
        state->context->SetDimensions({static_cast<int>(width), static_cast<int>(height)});
        last_frame_width = width;
        last_frame_height = height;
    }
    // Update must come after the size and ratio are set and before Render, which draws the layout
    // it computed.
    state->context->Update();
    state->context->Render();
    state->render_interface.end(command_list, framebuffer);
}

void deinit_ui() {
    destroy_all_contexts();
    config::forget_modal();
    forget_mod_config_modal();
    // Declared outside the block so that the state is destroyed after the lock is released, when
    // ui_state() already returns null.
    std::unique_ptr<UiState> state;
    {
        std::lock_guard lock(ui_mutex());
        if (ui_state() == nullptr) return;
        shut_down_rmlui(*ui_state());
        state = exchange_ui_state(nullptr);
    }
    last_frame_width = 0;
    last_frame_height = 0;
}

void queue_image_from_bytes_file(const std::string& source_name, const std::vector<uint8_t>& bytes) {
    // With no UI the image is dropped. The bytes are only queued here; LoadTexture decodes them
    // when a document asks for source_name.
    if (UiState* state = ui_state()) state->render_interface.queue_image_from_bytes_file(source_name, bytes);
}

// The bytes must be exactly width x height x 4, so 64 x 64 needs 16384; otherwise LoadTexture
// fails for that name.
void queue_image_from_bytes_rgba32(const std::string& source_name, const std::vector<uint8_t>& bytes, int32_t width,
                                   int32_t height) {
    if (UiState* state = ui_state()) {
        state->render_interface.queue_image_from_bytes_rgba32(source_name, bytes, width, height);
    }
}

// The toolkit's texture tables belong to the draw hook's thread: releasing waits for its frame.
bool release_image(const std::string& source_name) {
    std::lock_guard lock(ui_mutex());
    // Release before queueing a replacement: an image queued while the old one's textures are live
    // is discarded in favour of the old one. Returns false when there is no UI.
    return ui_state() != nullptr && Rml::ReleaseTexture(source_name);
}

} // namespace veskui

/*
 * Keeps the list of shown contexts in UiState, ordered by when they were shown, so the last entry
 * is the topmost. Showing and hiding change the list together with the document's visibility and
 * may hand focus to an element. The input step asks the queries here, for each event, whether a
 * context wants it. top_mouse_context expects its caller to hold the UI lock; the other public
 * functions that touch the list take it themselves, which nests because the mutex is recursive.
 */
#include "veskui/ui_contexts.h"

#include "veskui/button.h"
#include "veskui/document.h"
#include "veskui/element.h"
#include "veskui/message_box.h"
#include "veskui/prompt.h"

#include "ui_state.h"

#include "tolvo/render_hooks.h"
#include "vesk/current_game.h"

#include <RmlUi/Core.h>

#include <algorithm>

namespace veskui {

namespace {

bool listed(const UiState& state, ContextId id) {
    return std::any_of(state.shown_contexts.begin(), state.shown_contexts.end(),
                       [id](const ShownContext& shown) { return shown.id == id; });
}

// Closes the context only if this call opened it, so a caller already working inside it finds it
// still open afterwards.
void focus_in_context(ContextId id, Element* element) {
    const bool opened = id.open_if_not_open();
    element->focus();
    if (opened) id.close();
}

} // namespace

// The result points into shown_contexts and dangles once an entry is added or erased, so copy what
// is needed before changing the list.
const ShownContext* top_mouse_context(UiState& state) {
    for (auto it = state.shown_contexts.rbegin(); it != state.shown_contexts.rend(); ++it) {
        if (it->id.captures_mouse()) return &*it;
    }
    return nullptr;
}

void show_context(ContextId id) {
    const ScopedContext closed;
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    if (state == nullptr) return;
    if (listed(*state, id)) {
        message_box("Attemped to show the same context twice");
    }
    Rml::ElementDocument* document = id.get_document();
    state->shown_contexts.push_back({id, document});
    document->PullToFront();
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
    // In mouse mode the context's autofocus element is left alone; focus_top_context picks one
    // once a key or controller is used.
    if (!state->mouse_mode) {
        if (Element* autofocus = id.get_autofocus_element()) focus_in_context(id, autofocus);
    }
}

void hide_context(ContextId id) {
    const ScopedContext closed;
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    if (state == nullptr) return;
    const ShownContext* top = top_mouse_context(*state);
    // The id is copied because the erase below moves or destroys the entry that top points to.
    const ContextId top_before = top != nullptr ? top->id : ContextId::null();
    const size_t removed = std::erase_if(state->shown_contexts, [id](const ShownContext& shown) { return shown.id == id; });
    if (removed == 0) {
        message_box("Attemped to hide a context that isn't shown");
    }
    id.get_document()->Hide();
    // Hiding a context that was not the top mouse context leaves the focus where it is.
    if (id != top_before) return;
    const ShownContext* next = top_mouse_context(*state);
    if (next == nullptr) return;
    Element* remembered = next->id.get_last_focused_element();
    // Focus returns to where it was in the context now on top, or to that context's autofocus
    // element if the remembered one is gone or its focus state is no longer 1.
    if (remembered != nullptr && remembered->get_focus_state() == 1) {
        focus_in_context(next->id, remembered);
    } else if (Element* autofocus = next->id.get_autofocus_element()) {
        focus_in_context(next->id, autofocus);
    }
}

void hide_all_contexts() {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    if (state == nullptr) return;
    for (const ShownContext& shown : state->shown_contexts) {
        shown.document->Hide();
    }
    state->shown_contexts.clear();
    // Also cancels a pending hide request; while one is set, draw_ui processes no input.
    state->hide_at_game_picture.reset();
}

void hide_all_contexts_at_game_picture() {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    if (state == nullptr) return;
    // Hides nothing yet: draw_ui does so once the count has passed this one. Recorded at 41, the
    // contexts go in the first frame that sees 42 or more.
    state->hide_at_game_picture = Tolvo::game_pictures_presented();
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    return state != nullptr && listed(*state, id);
}

bool is_context_taking_input() {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    return state != nullptr && std::any_of(state->shown_contexts.begin(), state->shown_contexts.end(),
                                           [](const ShownContext& shown) { return shown.id.captures_input(); });
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(ui_mutex());
    UiState* state = ui_state();
    return state != nullptr && top_mouse_context(*state) != nullptr;
}

// The UI's context is the toolkit's context "main".
Rml::ElementDocument* create_document_body() {
    std::lock_guard lock(ui_mutex());
    Rml::Context* context = Rml::GetContext("main");
    return context != nullptr ? context->CreateDocument("body") : nullptr;
}

void open_quit_game_prompt() {
    open_prompt("Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
                vesk::quit, {}, ButtonStyle::Danger, ButtonStyle::Elevated, true);
}

} // namespace veskui

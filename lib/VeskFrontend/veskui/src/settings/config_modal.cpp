/*
 * Holds the one settings modal, fills it from the registered tabs and forwards opening, closing
 * and tab selection to it. init_modal has to run after the configurations are loaded, and throws
 * if a modal is already stored. Before that, most calls here throw, while save_shown_tab returns
 * quietly and is_modal_initialized answers false. Opening, closing, selecting and saving go
 * through in_modal_context, so the modal's own context is current while they run.
 */
#include "veskui/config/config_modal.h"

#include "registry_state.h"

#include "vesk/current_game.h"
#include "veskui/button.h"
#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/tabbed_modal.h"
#include "veskui/ui_contexts.h"

#include <atomic>
#include <stdexcept>

namespace veskui::config {

namespace {

std::atomic<TabbedModal*> settings_modal{nullptr};

TabbedModal& modal_or_throw() {
    TabbedModal* modal = settings_modal.load();
    if (modal == nullptr) {
        throw std::runtime_error("Config modal has not been initialized.");
    }
    return *modal;
}

// Runs f with the window's context open on this thread, reopening the caller's context after.
template <typename F>
void in_modal_context(TabbedModal& modal, F&& f) {
    const ScopedContext in_modal(modal.context);
    f();
}

} // namespace

void init_modal() {
    if (!detail::registry_state().loaded) {
        throw std::runtime_error("Configurations have not been loaded. Call veskui::config::finalize() first.");
    }
    if (settings_modal.load() != nullptr) {
        throw std::runtime_error("Config modal has already been initialized.");
    }
    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    // Stored before the tabs are added, so get_modal already works for code that runs while they
    // are being set up.
    settings_modal.store(modal);
    modal->context.open();
    for (const RegisteredTab& tab : get_registered_tabs()) {
        modal->add_tab(tab.name, tab.id, tab.create_contents, tab.can_close, tab.on_close);
    }
    modal->set_selected_tab(0);
    const ContextId context = modal->context;
    IconButton* quit = create_element<IconButton>(context, modal->header->right, "icons/Quit.svg", ButtonStyle::Flat, 56);
    quit->add_pressed_callback([] {
        // The shown tab is closed out before either way of quitting: a prompt when a game has
        // started, a direct quit when not.
        save_shown_tab();
        if (vesk::is_game_started()) {
            open_quit_game_prompt();
        } else {
            vesk::quit();
        }
    });
    IconButton* close = create_element<IconButton>(context, modal->header->right, "icons/X.svg", ButtonStyle::Flat, 56);
    close->add_pressed_callback([] { detail::close_modal(); });
    modal->context.close();
}

void open() {
    TabbedModal& modal = modal_or_throw();
    in_modal_context(modal, [&modal] { modal.open(); });
}

void open_tab(const std::string& id) {
    TabbedModal* modal = settings_modal.load();
    if (modal == nullptr) {
        // With no modal there can be no tabs, so the error is worded as an unknown tab.
        throw std::runtime_error("No tab with ID '" + id + "' has been added to the config modal.");
    }
    in_modal_context(*modal, [modal, &id] { modal->select_tab_by_id(id); });
}

namespace detail {

void close_modal() {
    TabbedModal& modal = modal_or_throw();
    in_modal_context(modal, [&modal] { modal.close(); });
}

} // namespace detail

TabbedModal& get_modal() { return modal_or_throw(); }

ContextId get_modal_context() { return modal_or_throw().context; }

bool is_modal_initialized() { return settings_modal.load() != nullptr; }

void save_shown_tab() {
    TabbedModal* modal = settings_modal.load();
    // A modal that is not on screen has no shown tab to close out.
    if (modal == nullptr || !is_context_shown(modal->context)) {
        return;
    }
    in_modal_context(*modal, [modal] { modal->close_selected_tab_for_exit(); });
}

// Clears the pointer without destroying the modal, after which init_modal accepts a new one.
void forget_modal() { settings_modal.store(nullptr); }

} // namespace veskui::config

#include "ui_state.h"

namespace veskui {

namespace {

// Kept to the end of the process when the UI never shut down: RmlUi's own tables, which static
// destruction may already have taken down, still point into it.
UiState* current_state = nullptr;

} // namespace

std::recursive_mutex& ui_mutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

UiState* ui_state() { return current_state; }

std::unique_ptr<UiState> exchange_ui_state(std::unique_ptr<UiState> state) {
    std::lock_guard lock(ui_mutex());
    std::unique_ptr<UiState> previous(current_state);
    current_state = state.release();
    return previous;
}

} // namespace veskui

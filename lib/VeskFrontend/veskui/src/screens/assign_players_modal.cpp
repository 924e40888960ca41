#include "veskui/assign_players_modal.h"

#include "veskui/ui_contexts.h"

#include <atomic>

namespace veskui {

namespace {

std::atomic<uint32_t> modal_context{ContextId::null().slot_id};

} // namespace

// The modal's rows come with the player assignment screen; until then its document is empty.
void init_assign_players_modal() { modal_context.store(create_context().slot_id); }

void close_assign_players_modal() {
    const ContextId context{modal_context.load()};
    if (context != ContextId::null() && is_context_shown(context)) hide_context(context);
}

} // namespace veskui

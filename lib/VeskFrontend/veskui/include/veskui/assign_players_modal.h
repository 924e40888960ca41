#pragma once
// The player-assignment modal: a context of its own, built at UI start-up.
#include "veskui/ui_context.h"

namespace veskui {

void init_assign_players_modal();
// Hides the modal when it is shown.
void close_assign_players_modal();

} // namespace veskui

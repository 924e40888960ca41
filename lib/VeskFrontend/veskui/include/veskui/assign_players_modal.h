#pragma once

namespace veskui {

// Hides the player-assignment modal when it is shown; it ignores events until opened again.
void close_assign_players_modal();

} // namespace veskui

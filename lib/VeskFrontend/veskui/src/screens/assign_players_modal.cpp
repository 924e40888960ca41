#include "veskui/assign_players_modal.h"

namespace veskui {

// The modal is not built yet, so there is nothing shown to hide.
void close_assign_players_modal() {}

} // namespace veskui

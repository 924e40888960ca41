#pragma once

namespace veskui {

// Queues a refresh of the mod menu.
void update_mod_menu();

} // namespace veskui

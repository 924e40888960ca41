#include "veskui/mod_menu.h"

namespace veskui {

// No mod menu exists yet, so there is nothing to refresh.
void update_mod_menu() {}

} // namespace veskui

#pragma once
// The six menu keys: which RmlUi key, game input and SDL key stand for each menu action.
#include "veskui/events.h"

#include "veskinput/game_input.h"

#include <array>
#include <cstdint>

namespace veskui {

struct MenuActionMapping {
    MenuAction action;
    veskinput::GameInput input;
    int32_t key;         // SDL keycode
    uint32_t identifier; // RmlUi key identifier
};

// In the order controller buttons are matched: Accept, Toggle, Back, Apply, TabLeft, TabRight.
extern const std::array<MenuActionMapping, 6> menu_action_mappings;

// The action of an RmlUi key identifier; None for a key outside the table.
MenuAction get_menu_action_for_key(uint32_t identifier);

} // namespace veskui

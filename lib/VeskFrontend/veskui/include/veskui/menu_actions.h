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
// The game input of an action's row; GameInput::COUNT (24) when no row has the action.
veskinput::GameInput lookup_menu_action_input(MenuAction action);
// The scan codes of F15 to F17, which the table uses internally: bindings to them get no prompt.
bool is_menu_prompt_code(int32_t scancode);

} // namespace veskui

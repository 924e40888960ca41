/*
 * Maps menu actions to game inputs and keys through one table, which both lookups scan from the
 * start, so the first match wins.
 */
#include "veskui/menu_actions.h"

#include <RmlUi/Core/Input.h>
#include <SDL_keycode.h>
#include <SDL_scancode.h>

namespace veskui {

using veskinput::GameInput;

const std::array<MenuActionMapping, 6> menu_action_mappings{{
    {MenuAction::Accept, GameInput::ACCEPT_MENU, SDLK_RETURN, Rml::Input::KI_RETURN},
    {MenuAction::Toggle, GameInput::TOGGLE_MENU, SDLK_ESCAPE, Rml::Input::KI_ESCAPE},
    {MenuAction::Back, GameInput::BACK_MENU, SDLK_F15, Rml::Input::KI_F15},
    {MenuAction::Apply, GameInput::APPLY_MENU, SDLK_f, Rml::Input::KI_F},
    {MenuAction::TabLeft, GameInput::TAB_LEFT_MENU, SDLK_F16, Rml::Input::KI_F16},
    {MenuAction::TabRight, GameInput::TAB_RIGHT_MENU, SDLK_F17, Rml::Input::KI_F17},
}};

MenuAction get_menu_action_for_key(uint32_t identifier) {
    for (const MenuActionMapping& mapping : menu_action_mappings) {
        if (mapping.identifier == identifier) {
            return mapping.action;
        }
    }
    // Any key outside the table is no menu action, and Element::ProcessEvent then sends nothing.
    return MenuAction::None;
}

GameInput lookup_menu_action_input(MenuAction action) {
    for (const MenuActionMapping& mapping : menu_action_mappings) {
        if (mapping.action == action) {
            return mapping.input;
        }
    }
    // COUNT stands for no input, so callers must check for it before using the result as one.
    return GameInput::COUNT;
}

bool is_menu_prompt_code(int32_t scancode) {
    return scancode >= SDL_SCANCODE_F15 && scancode <= SDL_SCANCODE_F17;
}

} // namespace veskui

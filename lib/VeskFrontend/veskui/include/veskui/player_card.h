#pragma once
// A player slot: in the assignment modal a small card that waits for, and then shows, the
// player's device; on the controls page the player's card with device icon, profile selector
// and "Edit Profile".
#include "veskui/element.h"

#include <functional>

namespace veskui {

class Button;
class PillButton;
class Select;
class Svg;

enum class PlayerCardIcon : uint32_t { Hidden = 0, Keyboard = 1, Controller = 2, Empty = 3, Assigning = 4 };

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player, bool assignment_mode);
    ~PlayerCard() override;
    std::string_view get_type_name() override { return "PlayerCard"; }
    void process_event(const Event& event) override;

    void update_icon();
    void show_add_keyboard_pill();
    // Once per frame in the assignment modal: icon, spinner, pill, highlight and activity pulse.
    void update_assignment_state();
    // Gives "Edit Profile" keyboard focus on the card's next update.
    void request_focus() { focus_request = true; }

    PlayerCardIcon get_icon_state() const { return icon_state; }
    Element* get_icon_box() const { return icon_box; }
    Svg* get_icon() const { return icon; }
    PillButton* get_add_keyboard_pill() const { return add_keyboard_pill; }
    Select* get_profile_select() const { return profile_select; }
    Button* get_edit_profile_button() const { return edit_profile_button; }

    std::function<void(int, int)> profile_chosen; // (player, profile index)
    std::function<void(int)> edit_profile;        // (player)

private:
    Element* icon_box = nullptr;
    Svg* icon = nullptr;
    PillButton* add_keyboard_pill = nullptr;
    Button* edit_profile_button = nullptr;
    Select* profile_select = nullptr;
    int player;
    bool assignment_mode;
    PlayerCardIcon icon_state = PlayerCardIcon::Hidden;
    bool was_next_to_assign = false;
    bool focus_request = false;
    bool focused_by_request = false;
};

} // namespace veskui

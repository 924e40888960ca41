#pragma once
// The Controls tab's page: the game inputs as rows of binding cells, per profile; the player
// cards once players are assigned; the editor of one player's profile. All bindings, profiles,
// players and scans are the input layer's; the page reads and edits them through it.
#include "veskui/config_page.h"
#include "veskui/game_input_rows.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace veskui {

class Button;
class IconToggle;
class Label;
class PlayerCard;

struct GameInputSection {
    std::string name; // empty: no heading
    std::vector<GameInputContext> contexts;
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }
    void process_event(const Event& event) override;

    // Re-render players, profiles and bindings on the next update; any thread.
    void request_update();
    // request_update on the live page, when one exists (under the live-page lock).
    static void request_update_of_live_page();

    bool is_multiplayer() const { return multiplayer; }
    bool is_editing_profile() const { return editing_profile; }
    bool is_showing_keyboard() const { return show_keyboard; }
    int get_selected_player() const { return selected_player; }
    int get_edited_profile() const { return edited_profile; }
    veskinput::InputDevice get_edited_device() const;
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<GameInputRowsWrapper*>& get_section_wrappers() const { return section_wrappers; }
    const std::vector<GameInputRow*>& get_rows() const { return rows; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Element* get_description() const { return description; }
    Label* get_editing_label() const { return editing_label; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }

private:
    void refresh_mode();
    void render_header();
    void render_footer();
    void render_body();
    void render_body_players();
    void render_control_mappings();
    void update_control_mappings();
    void init_game_input_contexts();
    const GameInputContext* find_game_input_context(veskinput::GameInput input) const;
    bool in_player_view() const { return multiplayer && !editing_profile; }

    int last_seen_update_count = 0;
    std::atomic<int> update_count{0};
    int selected_player = 0;
    int edited_profile = -1;
    uint64_t player_slot_count = 0;
    bool multiplayer = false;
    bool editing_profile = false;
    bool show_keyboard = false;
    bool scan_started = false;
    bool scanned_menu_input = false;
    bool focus_first_binding = false;
    bool focus_selected_card = false;
    GameInputSection game_section;
    GameInputSection menu_section{"Menu Inputs", {}};
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> section_wrappers;
    std::vector<GameInputRow*> rows;
    IconToggle* device_toggle = nullptr;
    Element* description = nullptr;
    Label* editing_label = nullptr;
    std::string editing_text;
    Button* go_back_button = nullptr;
    Button* assign_players_button = nullptr;
};

} // namespace veskui

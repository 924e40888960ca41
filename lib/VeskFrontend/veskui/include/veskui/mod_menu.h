#pragma once
// The contents of the settings window's Mods tab: the current game's mods in load order with
// the details of the selected one, enabling, reordering by dragging, each mod's configuration
// in a shared modal, installing from files, rescanning and opening the mods folder. A menu
// exists only while its tab is shown; the newest one is the current mod menu.
#include "veskui/element.h"

#include "vesk/config/config.h"
#include "vesk/mods.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace veskui {

class Button;
class IconButton;
class ModDetailsPanel;
class ModEntryButton;
class ModEntrySpacer;
class ModEntryView;

class ModMenu : public Element {
public:
    // Throws std::runtime_error while the mod game id is unset.
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    // Re-reads the game's mods (rescanning the folder first unless a game runs) and rebuilds the list.
    void refresh_mods(bool rescan);
    // A negative index clears the selection and leaves the panel as it was.
    void mod_selected(int index);
    void mod_dragged(uint32_t entry_index, EventDrag drag);
    // Queues the secondary enable or disable of the selected mod's texture pack from its pack
    // option; false when the option is none.
    bool apply_texture_pack_option(const vesk::config::ConfigOption& option, const vesk::config::ConfigValue& value);

    Element* body = nullptr;
    Element* list_column = nullptr;
    Element* list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Element* empty_message = nullptr;
    Element* footer = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    int selected_index = -1;
    std::vector<ModEntryButton*> entry_buttons;
    std::vector<ModEntrySpacer*> spacers;
    std::vector<float> entry_offsets;
    ModEntryView* drag_ghost = nullptr;
    float drag_start_y = 0;
    float drag_entry_top = 0;
    uint32_t drop_index = 0;
    std::vector<vesk::mods::ModSummary> mods;
    std::unordered_set<std::string> thumbnail_sources;
    std::string game_mod_id;

private:
    friend void refresh_mod_menu(bool rescan);
    void create_mod_list();
    void mod_toggled(bool checked);
    void mod_configure_requested();
    void configure_closed();
    void open_install_dialog();
    void lock_while_game_runs();
    void set_entry_opacities();

    bool rebuild_pending = false;
    bool rescan_pending = false;
};

// Asks the current mod menu to rebuild at its next Update, rescanning first when rescan is
// true; a later request before that Update replaces the flag. Without a menu a rescan is left
// for the next menu built. Any thread with no context open.
void refresh_mod_menu(bool rescan);
// Queues an Update of the current mod menu. Any thread with no context open.
void update_mod_menu();
// The shared configuration modal; null before the first mod menu.
class Modal;
Modal* get_mod_config_modal();
// Forgets the configuration modal once its context is destroyed; the next menu builds it again.
void forget_mod_config_modal();

} // namespace veskui

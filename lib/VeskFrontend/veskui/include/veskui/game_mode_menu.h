#pragma once
// The launcher's list of game modes: the base game, then every enabled mod of the game that
// declares a custom game mode. Choosing an entry starts the game in that mode; "Go back", the
// back input and Escape return to the option column.
#include "veskui/launcher.h"

#include <set>

namespace veskui {

class GameModeOption;

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;
    std::string_view get_type_name() override { return "GameModeMenu"; }
    void process_event(const Event& event) override;

    // Shows the menu; the list is rebuilt at its next update.
    void set_game(const std::string& game_id, const std::string& display_name, ThumbnailView thumbnail);
    void make_options();

    const std::vector<GameModeOption*>& get_options() const { return options; }
    const std::set<std::string>& get_image_sources() const { return image_sources; }
    Element* get_list() const { return list; }

private:
    void close();
    void choose(const std::string& mode_id);
    void release_images();

    Element* panel = nullptr;
    Element* list = nullptr;
    std::vector<GameModeOption*> options;
    bool rebuild_pending = false;
    int32_t scroll_countdown = 0;
    std::string game_id;
    std::string display_name;
    ThumbnailView thumbnail;
    std::string selected_game_mode;
    std::set<std::string> image_sources;
};

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> pressed,
                   std::string mode_id, const std::string& title, const std::string& image_source);
    ~GameModeOption() override;
    std::string_view get_type_name() override { return "GameModeOption"; }
    void process_event(const Event& event) override;

    const std::string& get_mode_id() const { return mode_id; }
    Element* get_title_label() const { return title_label; }
    Element* get_thumbnail_image() const { return thumbnail_image; }
    // The next focus change scrolls without animation.
    void set_scroll_instantly() { scroll_instantly = true; }

private:
    std::string mode_id;
    std::function<void(const std::string&)> pressed_callback;
    Element* thumbnail_image = nullptr;
    Element* text_column = nullptr;
    Element* title_label = nullptr;
    Style hover_style;
    Style focus_style;
    bool scroll_instantly = false;
};

} // namespace veskui

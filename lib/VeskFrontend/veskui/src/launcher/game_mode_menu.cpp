/*
 * Lets the player pick between the plain game and its enabled game mode mods, then starts the game
 * with that choice. The menu is filled in two stages: set_game stores the game and empties the
 * list, and the next Update event builds the rows, which are scrolled into place two updates
 * later. A row reports a click through a callback into the menu, which closes itself before
 * starting the game. Thumbnails are queued under source names that the menu remembers and releases
 * on rebuild, close and destruction. An empty mode id stands for the plain game throughout.
 */
#include "veskui/game_mode_menu.h"

#include "veskui/button.h"
#include "veskui/container.h"
#include "veskui/game_mod_id.h"
#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"
#include "veskui/ui_contexts.h"
#include "veskui/ui_lifecycle.h"

#include "vesk/current_game.h"
#include "vesk/mod_facade.h"

namespace veskui {

namespace {

// Id for the style members of a row, which are constructed directly instead of being created
// through a context.
constexpr ResourceId unregistered{0xFFFFFFFF};
// These bits mirror the cases in GameModeMenu::process_event, so a case added there needs its bit
// here.
constexpr uint32_t menu_events = event_mask(EventType::MenuAction) | event_mask(EventType::Update);
constexpr uint32_t entry_events = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                  event_mask(EventType::Hover) | event_mask(EventType::Update);

int theme_index(ThemeColor color) { return static_cast<int>(color); }

// Queues the encoded image under source unless it is empty; true when queued.
bool queue_thumbnail(const std::string& source, std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    // The bytes are copied into a vector handed to the queue, so the caller's span need not
    // outlive this call.
    queue_image_from_bytes_file(source, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

} // namespace

// ---- GameModeMenu -----------------------------------------------------------------------------

GameModeMenu::GameModeMenu(ResourceId id, Element* parent) : Element(id, parent, menu_events, "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0, Unit::Dp);
    set_top(0, Unit::Dp);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color_theme(theme_index(ThemeColor::ModalOverlay));

    // Children are created through the current context, so one must be open while the menu is
    // constructed.
    const ContextId context = get_current_context();
    panel = context.create_element(this, 0, "div", false);
    panel->set_position(Position::Relative);
    panel->set_height_auto();
    panel->set_width(100, Unit::Percent);
    panel->set_max_width(1376, Unit::Dp);
    panel->set_as_navigation_container(NavigationType::Vertical);

    Element* header = context.create_element(panel, 0, "div", false);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112, Unit::Dp);
    header->set_width(100, Unit::Percent);
    header->set_gap(16, Unit::Dp);
    create_element<Label>(context, header, "Select Game Mode", 2);

    Element* scroll_box = context.create_element(panel, 0, "div", false);
    scroll_box->set_position(Position::Relative);
    scroll_box->set_height_auto();
    // Rows are 136 dp high, so 612 dp shows four and a half of them before the box has to scroll.
    scroll_box->set_max_height(612, Unit::Dp);
    scroll_box->set_width(100, Unit::Percent);
    scroll_box->set_overflow_y(Overflow::Scroll);

    // The rows get their own element inside the scroll box, so set_game can clear them all without
    // touching the header, footer or scrolling.
    list = context.create_element(scroll_box, 0, "div", false);
    list->set_position(Position::Relative);
    list->set_height_auto();
    list->set_width(100, Unit::Percent);
    list->set_as_navigation_container(NavigationType::Vertical);

    Element* footer = context.create_element(panel, 0, "div", false);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112, Unit::Dp);
    footer->set_width(100, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::Horizontal);

    Element* group = context.create_element(footer, 0, "div", false);
    group->set_flex_grow(1);
    group->set_flex_shrink(1);
    group->set_flex_basis_auto();
    group->set_display(Display::Flex);
    group->set_flex_direction(FlexDirection::Row);
    group->set_justify_content(JustifyContent::FlexStart);
    group->set_align_items(AlignItems::Center);

    Button* back = create_element<Button>(context, group, "Go back", ButtonStyle::Flat, 48);
    back->set_width_auto();
    back->set_white_space(WhiteSpace::Nowrap);
    // Capturing this is fine here because the button is a descendant of the menu.
    back->add_pressed_callback([this] { close(); });
}

GameModeMenu::~GameModeMenu() { release_images(); }

// Releases each source recorded since the last call and forgets it, so repeated calls, such as
// close followed by the destructor, release nothing twice.
void GameModeMenu::release_images() {
    for (const std::string& source : image_sources) {
        release_image(source);
    }
    image_sources.clear();
}

void GameModeMenu::set_game(const std::string& new_game_id, const std::string& new_display_name,
                            ThumbnailView new_thumbnail) {
    game_id = new_game_id;
    display_name = new_display_name;
    // The thumbnail is not read here but in make_options on a later Update, so the bytes it refers
    // to must stay alive until then.
    thumbnail = new_thumbnail;
    show();
    list->clear_children();
    // The pointers in options refer to the children just cleared, so both must be emptied
    // together.
    options.clear();
    // The rows are built by the Update this queues, not before set_game returns; until then the
    // list is empty.
    rebuild_pending = true;
    queue_update();
}

// Fills the empty list with one row for the plain game followed by one per usable game mode, and
// focuses the mode used last. It relies on set_game having cleared the list and options, since it
// only appends.
void GameModeMenu::make_options() {
    // Sources from the previous build go first, because the same names may be queued again below.
    release_images();
    const auto pressed = [this](const std::string& mode_id) { choose(mode_id); };
    // Empty selects the plain game, and it stays that way unless the latest mode is found among
    // the rows.
    selected_game_mode.clear();
    const std::string latest = vesk::mods::get_latest_game_mode();
    const ContextId context = get_current_context();

    const std::string game_source = "?/game/" + game_id + "/thumb";
    if (queue_thumbnail(game_source, thumbnail)) {
        // Only names that were really queued are recorded, so release_images never releases one
        // that had no bytes. The row gets the source name either way.
        image_sources.insert(game_source);
    }
    // The plain game's row carries an empty mode id, which is what start_game later receives when
    // it is chosen.
    GameModeOption* base = create_element<GameModeOption>(context, list, pressed, "", display_name, game_source);
    options.push_back(base);

    bool latest_found = false;
    // The mod game id comes from the shared value, so it must be updated before this menu is
    // opened; GameOptionsMenu::start_pressed does that.
    for (const vesk::mods::ModSummary& mod : vesk::mods::get_mod_details_for_game(get_game_mod_id())) {
        // A row needs a custom game mode that is enabled either by the player or automatically. A
        // mod with no game mode is skipped even when enabled.
        if (!mod.custom_gamemode ||
            !(vesk::mods::is_mod_enabled(mod.mod_id) || vesk::mods::is_mod_auto_enabled(mod.mod_id))) {
            continue;
        }
        const std::string source = "?/mods/" + mod.mod_id + "/thumb";
        if (queue_thumbnail(source, vesk::mods::get_mod_thumbnail(mod.mod_id))) {
            image_sources.insert(source);
        }
        GameModeOption* entry = create_element<GameModeOption>(context, list, pressed, mod.mod_id, mod.display_name, source);
        options.push_back(entry);
        if (mod.mod_id == latest) {
            // The flag must be set before focus(), because the Focus handler reads it to choose
            // how to scroll and then resets it.
            entry->set_scroll_instantly();
            latest_found = true;
            entry->focus();
        }
    }
    // The latest mode may be empty, removed or disabled; focus then falls back to the plain game's
    // row.
    if (!latest_found) {
        base->set_scroll_instantly();
        base->focus();
    } else {
        selected_game_mode = latest;
    }
}

// Returns to the launcher's options and puts focus on the start option. When the parent is not a
// LauncherMenu, or has no options menu, it stops after hiding and releasing the images.
void GameModeMenu::close() {
    hide();
    release_images();
    LauncherMenu* launcher = dynamic_cast<LauncherMenu*>(get_parent());
    if (launcher == nullptr || launcher->get_options_menu() == nullptr) {
        return;
    }
    launcher->get_options_menu()->show();
    if (GameOption* start = launcher->get_options_menu()->get_start_option()) {
        start->focus();
    }
}

// The id is copied first, and the menu is closed before the game starts, so the launcher's options
// are already restored behind the game when the contexts are hidden.
void GameModeMenu::choose(const std::string& mode_id) {
    selected_game_mode = mode_id;
    close();
    vesk::start_game(game_id, selected_game_mode);
    hide_all_contexts_at_game_picture();
}

void GameModeMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction: {
        const MenuAction action = std::get<EventMenuAction>(event.payload).action;
        if (action == MenuAction::Back || action == MenuAction::Toggle) {
            close();
        }
        break;
    }
    case EventType::Update:
        // The update that builds the rows sets the countdown to 2, the next lowers it to 1, and
        // the third scrolls. Each stage queues the next update itself, so the chain ends once the
        // countdown reaches 0.
        if (rebuild_pending) {
            make_options();
            rebuild_pending = false;
            scroll_countdown = 2;
            queue_update();
        } else if (scroll_countdown == 2) {
            scroll_countdown = 1;
            queue_update();
        } else if (scroll_countdown == 1) {
            scroll_countdown = 0;
            for (GameModeOption* option : options) {
                // An empty selection matches the plain game's row, so a row is found in that case
                // too.
                if (option->get_mode_id() == selected_game_mode) {
                    option->scroll_into_view(false);
                    break;
                }
            }
        }
        break;
    default: break;
    }
}

// ---- GameModeOption ---------------------------------------------------------------------------

GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> pressed,
                               std::string mode_id, const std::string& title, const std::string& image_source)
    : Element(id, parent, entry_events, "div", false), mode_id(std::move(mode_id)),
      pressed_callback(std::move(pressed)), hover_style(unregistered), focus_style(unregistered) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    // The height is the 120 dp thumbnail plus 8 dp of padding above and below.
    set_height(136, Unit::Dp);
    set_padding(8, Unit::Dp);
    set_border_left_width(2, Unit::Dp);
    set_border_color_theme(theme_index(ThemeColor::Transparent));
    set_background_color_theme(theme_index(ThemeColor::Transparent));
    set_cursor(Cursor::Pointer);
    set_color_theme(theme_index(ThemeColor::Text));
    set_focus(1);
    set_tab_index_auto();

    const ContextId context = get_current_context();
    thumbnail_image = create_element<Image>(context, this, image_source);
    thumbnail_image->set_width(120, Unit::Dp);
    thumbnail_image->set_height(120, Unit::Dp);
    thumbnail_image->set_min_width(120, Unit::Dp);
    thumbnail_image->set_min_height(120, Unit::Dp);

    text_column = context.create_element(this, 0, "div", false);
    text_column->set_display(Display::Flex);
    text_column->set_flex_direction(FlexDirection::Column);
    text_column->set_justify_content(JustifyContent::Center);
    text_column->set_align_items(AlignItems::FlexStart);
    text_column->set_width_auto();
    text_column->set_margin_left(16, Unit::Dp);
    text_column->set_padding_top(8, Unit::Dp);
    text_column->set_padding_bottom(8, Unit::Dp);
    text_column->set_height(120, Unit::Dp);
    // Together with the hidden overflow, this clips a long title to the thumbnail's height instead
    // of letting the row grow.
    text_column->set_max_height(120, Unit::Dp);
    text_column->set_overflow_y(Overflow::Hidden);
    title_label = create_element<Label>(context, text_column, title, 1);

    hover_style.set_background_color_theme(theme_index(ThemeColor::Elevated));
    focus_style.set_color_theme(theme_index(ThemeColor::SecondaryA80));
    // The style is passed by address, so it has to remain a member of the row; the name must match
    // the one given to set_style_enabled.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
}

GameModeOption::~GameModeOption() = default;

void GameModeOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // Calling an empty std::function throws, so a row without a callback ignores clicks.
        if (pressed_callback) {
            pressed_callback(mode_id);
        }
        break;
    case EventType::Focus:
        set_style_enabled("focus", std::get<EventFocus>(event.payload).active);
        // Passes false when the menu asked for an instant jump. The request covers one Focus
        // event; later ones pass true.
        scroll_into_view(!scroll_instantly);
        scroll_instantly = false;
        queue_update();
        break;
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.payload).active); break;
    case EventType::Update:
        // The pulse keeps itself going by queuing another update while the focus style is on. Once
        // focus is lost, the next update does nothing and the loop ends.
        if (is_style_enabled("focus")) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default: break;
    }
}

} // namespace veskui

/*
 * Shows the options of one Config as editable rows on the left and the description of the hovered
 * option on the right. A user's edit goes from the row through change_callback to option_changed,
 * which writes it to the Config under the mutex. Changes from elsewhere arrive through the
 * Config's update queue, which apply_config_updates empties on Update events and passes to the
 * matching rows. If the Config requires confirmation, a footer with an Apply button is added, and
 * the button or the Apply menu action saves.
 */
#include "veskui/config_page_options_menu.h"

#include "veskui/button.h"
#include "veskui/container.h"

#include <cstdio>

namespace veskui {

using vesk::config::ConfigOptionType;
using vesk::config::ConfigOptionUpdate;
using vesk::config::ConfigOptionUpdateType;

namespace {

constexpr uint32_t page_events =
    event_mask(EventType::Hover) | event_mask(EventType::Update) | event_mask(EventType::MenuAction);

} // namespace

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, vesk::config::Config* config,
                                             bool descriptions_as_markup, std::recursive_mutex& config_mutex)
    : ConfigPage(id, parent, page_events), config(config), descriptions_as_markup(descriptions_as_markup),
      config_mutex(config_mutex) {
    set_as_navigation_container(NavigationType::Vertical);
    // Held for the whole build, since the rows read the Config as they are created. The mutex is
    // recursive, so option_changed and option_hovered can lock it again if they are reached from
    // here on the same thread.
    std::lock_guard lock(config_mutex);
    render_config_options();
    description_label = get_current_context().create_element(body->right, 0, "p", true);
    description_label->set_typography(7);
    description_label->set_line_height(28, Unit::Dp);
    description_label->set_padding(8, Unit::Dp);
    show_description("");
    // Without confirmation there is no Apply button, which is why other methods check apply_button
    // for null.
    if (config->get_requires_confirmation()) {
        render_confirmation_footer();
    }
}

ConfigPageOptionsMenu::~ConfigPageOptionsMenu() = default;

void ConfigPageOptionsMenu::render_config_options() {
    Element* column = body->left;
    column->clear_children();
    column->set_padding(0, Unit::Dp);
    column->set_display(Display::Block);
    column->set_position(Position::Relative);
    column->set_height(100, Unit::Percent);

    const ContextId context = get_current_context();
    Element* list = context.create_element(column, 0, "div", false);
    list->set_display(Display::Block);
    list->set_width(100, Unit::Percent);
    // Equal minimum and maximum heights tie the list to its column, so a long list scrolls inside
    // it and does not stretch the page.
    list->set_min_height(100, Unit::Percent);
    list->set_max_height(100, Unit::Percent);
    list->set_padding(16, Unit::Dp);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::Vertical);

    // The stored pointers refer to rows under the column cleared above, so they are dropped before
    // new ones are collected.
    option_elements.clear();
    // Both callbacks capture this and are handed to the rows, so they are valid only while this
    // page exists.
    hover_callback = [this](const std::string& option_id) { option_hovered(option_id); };
    change_callback = [this](const std::string& option_id, vesk::config::ConfigValue value) {
        option_changed(option_id, std::move(value));
    };
    const auto& options = config->get_schema().options;
    // Each row gets its id and its position in the schema, because it asks the Config for values
    // by id and for hidden, disabled and status state by position.
    for (uint64_t i = 0; i < options.size(); ++i) {
        const std::string& option_id = options[i].id;
        ConfigOptionElement* element = nullptr;
        switch (options[i].type) {
        case ConfigOptionType::Enum:
            element = create_element<ConfigOptionEnum>(context, list, option_id, i, config, change_callback,
                                                       hover_callback);
            break;
        case ConfigOptionType::Number:
            element = create_element<ConfigOptionNumber>(context, list, option_id, i, config, change_callback,
                                                         hover_callback);
            break;
        case ConfigOptionType::String:
            element = create_element<ConfigOptionString>(context, list, option_id, i, config, change_callback,
                                                         hover_callback);
            break;
        case ConfigOptionType::Bool:
            element = create_element<ConfigOptionBool>(context, list, option_id, i, config, change_callback,
                                                       hover_callback);
            break;
        default:
            // A schema holds no option without a type.
            continue;
        }
        // The string and bool constructors only fill in the value, so the disabled state has to be
        // applied here.
        element->update_disabled();
        element->update_visibility();
        option_elements.push_back(element);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    ConfigHeaderFooter* bar = show_footer();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    apply_button = create_element<Button>(get_current_context(), bar->right, "Apply", ButtonStyle::Secondary, 72);
    // Starts disabled; option_changed and the Update event enable it once there are unapplied
    // changes.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        std::lock_guard lock(this->config_mutex);
        config->save();
        // Asks the Config again after saving and does not assume that nothing is left to apply.
        apply_button->set_enabled(config->has_unapplied_changes());
    });
}

// Every change of the description goes through here, so the markup setting given at construction
// holds for all of them.
void ConfigPageOptionsMenu::show_description(const std::string& text) {
    if (descriptions_as_markup) {
        description_label->set_text_unsafe(text);
    } else {
        description_label->set_text(text);
    }
}

void ConfigPageOptionsMenu::option_changed(const std::string& option_id, vesk::config::ConfigValue value) {
    std::lock_guard lock(config_mutex);
    config->set_option_value(option_id, value);
    if (config->get_requires_confirmation() && apply_button != nullptr) {
        // Refreshed at once, so the button reacts to the edit without waiting for the next Update.
        // Setting an option back to its old value can also disable it, if the Config then reports
        // no changes.
        apply_button->set_enabled(config->has_unapplied_changes());
    }
}

void ConfigPageOptionsMenu::option_hovered(const std::string& option_id) {
    // The rows are created before the description label, so a hover reported during the build is
    // ignored.
    if (description_label == nullptr) {
        return;
    }
    // Remembered so that a later Description update can tell whether it concerns the text on
    // display.
    description_option_id = option_id;
    std::lock_guard lock(config_mutex);
    show_description(config->get_option_by_id(option_id).description);
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction:
        if (std::get<EventMenuAction>(event.payload).action == MenuAction::Apply) {
            std::lock_guard lock(config_mutex);
            // The menu action does nothing for a Config without confirmation. It leaves the button
            // alone, which the next Update brings into line.
            if (config->get_requires_confirmation()) {
                config->save();
            }
        }
        break;
    case EventType::Update: {
        std::lock_guard lock(config_mutex);
        // Pending changes can also come and go outside this page, so the button is compared with
        // the Config here and touched only when the two differ.
        if (apply_button != nullptr && apply_button->is_enabled() != config->has_unapplied_changes()) {
            apply_button->set_enabled(config->has_unapplied_changes());
        }
        apply_config_updates();
        break;
    }
    case EventType::Hover:
        if (!std::get<EventHover>(event.payload).active) {
            show_description("");
        }
        break;
    default:
        break;
    }
}

// Runs with the Config's lock held.
void ConfigPageOptionsMenu::apply_config_updates() {
    // Asks for another Update first, which keeps the queue being checked from frame to frame even
    // when it is empty.
    queue_update();
    // Taken out in one step under the lock, so an update queued meanwhile waits for the next frame.
    const std::vector<ConfigOptionUpdate> updates = config->get_option_update_queue();
    config->clear_option_update_queue();
    const auto& options = config->get_schema().options;
    for (const ConfigOptionUpdate& update : updates) {
        // An index beyond the schema has no option to update and is skipped.
        if (update.option_index >= options.size()) {
            continue;
        }
        const std::string& option_id = options[update.option_index].id;
        ConfigOptionElement* element = nullptr;
        // Rows are matched by id because their positions can differ from the schema's: if entry 1
        // had an unknown type and got no row, entry 2 would sit at position 1.
        for (ConfigOptionElement* candidate : option_elements) {
            if (candidate->get_option_id() == option_id) {
                element = candidate;
                break;
            }
        }
        if (element == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option_id.c_str());
            continue;
        }
        // Null for the other row types, which makes the two enum-only kinds below do nothing for
        // them.
        auto* enum_element = dynamic_cast<ConfigOptionEnum*>(element);
        // One update can carry several kinds of change, and they are applied in the order listed.
        for (const uint32_t kind : update.types) {
            switch (static_cast<ConfigOptionUpdateType>(kind)) {
            case ConfigOptionUpdateType::Disabled: element->update_disabled(); break;
            case ConfigOptionUpdateType::Hidden: element->update_visibility(); break;
            case ConfigOptionUpdateType::StatusText:
                if (enum_element != nullptr) enum_element->update_status_text();
                break;
            case ConfigOptionUpdateType::EnumValueDisabled:
                if (enum_element != nullptr) enum_element->update_disabled_values();
                break;
            case ConfigOptionUpdateType::Value: element->update_value(); break;
            case ConfigOptionUpdateType::Description:
                // The text is replaced only if this option was the last one hovered, so an update
                // to another option does not take over the panel.
                if (description_label != nullptr && description_option_id == option_id) {
                    show_description(config->get_option(update.option_index).description);
                }
                break;
            default: break;
            }
        }
    }
}

} // namespace veskui

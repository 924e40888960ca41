#pragma once
// The settings page of one Config: an element per option on the left, the description of the
// hovered or focused option on the right, and "Apply" in the footer when the Config's changes
// wait for confirmation. It writes the user's changes and carries the Config's queued option
// updates to the elements every frame.
#include "veskui/config_page.h"
#include "veskui/config_option_element.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace veskui {

class Button;

class ConfigPageOptionsMenu : public ConfigPage {
public:
    // Every call into the Config holds config_mutex, the lock its other users take (the
    // registry's lock of a settings Config, the mod system's of a mod's). Descriptions are
    // toolkit markup when descriptions_as_markup, else plain text shown escaped.
    ConfigPageOptionsMenu(ResourceId id, Element* parent, vesk::config::Config* config, bool descriptions_as_markup,
                          std::recursive_mutex& config_mutex);
    ~ConfigPageOptionsMenu() override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }
    void process_event(const Event& event) override;

    const std::vector<ConfigOptionElement*>& get_option_elements() const { return option_elements; }
    Element* get_description_label() const { return description_label; }
    Button* get_apply_button() const { return apply_button; }

private:
    void render_config_options();
    void render_confirmation_footer();
    void apply_config_updates();
    void option_hovered(const std::string& option_id);
    void option_changed(const std::string& option_id, vesk::config::ConfigValue value);
    void show_description(const std::string& text);

    vesk::config::Config* config;
    bool descriptions_as_markup;
    std::recursive_mutex& config_mutex;
    std::vector<ConfigOptionElement*> option_elements;
    Element* description_label = nullptr;
    std::string description_option_id;
    Button* apply_button = nullptr;
    ConfigOptionElement::HoverCallback hover_callback;
    ConfigOptionElement::ChangeCallback change_callback;
};

} // namespace veskui

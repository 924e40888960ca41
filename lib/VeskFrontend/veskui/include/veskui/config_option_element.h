#pragma once
// Elements that show one option of a settings Config and report the user's new value; they never
// write the Config themselves and read it again at every refresh.
#include "veskui/element.h"
#include "vesk/config/config.h"

#include <cstdint>
#include <functional>
#include <string>

namespace veskui {

class Label;
class Radio;
class Slider;
class TextInput;
class Toggle;

class ConfigOptionElement : public Element {
public:
    using ChangeCallback = std::function<void(const std::string& option_id, vesk::config::ConfigValue value)>;
    using HoverCallback = std::function<void(const std::string& option_id)>;

    ~ConfigOptionElement() override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }
    void process_event(const Event& event) override;

    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    // A hidden option has display none and is disabled.
    void update_visibility();
    const std::string& get_option_id() const { return option_id; }

    Label* name_label = nullptr;

protected:
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                        const vesk::config::Config* config, ChangeCallback on_change, HoverCallback on_hover);
    // The pending value while the Config waits for "Apply", else the stored one.
    vesk::config::ConfigValue shown_value() const;
    const vesk::config::ConfigOption& option() const { return config->get_option(option_index); }
    bool option_disabled() const { return config->is_option_disabled(option_index); }
    void report_hover() { on_option_hover(option_id); }

    std::string option_id;
    uint64_t option_index;
    const vesk::config::Config* config;
    ChangeCallback on_option_change;
    HoverCallback on_option_hover;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const vesk::config::Config* config, ChangeCallback on_change, HoverCallback on_hover);
    ~ConfigOptionEnum() override;
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    // The first choice with the shown value; none when no choice has it.
    void update_value() override;
    void update_disabled() override { update_disabled_values(); }
    void update_status_text();
    // Disabled as a whole: every choice; otherwise the choices the Config disables.
    void update_disabled_values();

    Radio* radio = nullptr;
    Label* status_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const vesk::config::Config* config, ChangeCallback on_change, HoverCallback on_hover);
    ~ConfigOptionNumber() override;
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void update_value() override;
    void update_disabled() override;

    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const vesk::config::Config* config, ChangeCallback on_change, HoverCallback on_hover);
    ~ConfigOptionString() override;
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void update_value() override;
    void update_disabled() override;

    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const vesk::config::Config* config, ChangeCallback on_change, HoverCallback on_hover);
    ~ConfigOptionBool() override;
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void update_value() override;
    void update_disabled() override;

    Toggle* toggle = nullptr;
};

} // namespace veskui

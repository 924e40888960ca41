#pragma once
// A row of mutually exclusive text choices, one of them selected ("checked").
#include "veskui/container.h"

#include <functional>
#include <string>
#include <vector>

namespace veskui {

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index);
    ~RadioOption() override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }
    void process_event(const Event& event) override;

    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    const uint32_t index;

private:
    Style hover_style;
    Style checked_style;
    Style focus_style;
    Style disabled_style;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    ~Radio() override;
    std::string_view get_type_name() override { return "LabelRadio"; }
    void process_event(const Event& event) override;
    // Up and down go to every option, right to the last, left to the first.
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;
    // The selected index as u32; a u32, float or double sets it (no callbacks).
    ElementValue get_input_value() override;
    void set_input_value(const ElementValue& value) override;

    void add_option(std::string_view text);
    // Selects without running the callbacks; an index past the options checks none.
    void set_index(uint32_t new_index);
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    uint32_t get_index() const { return index; }
    const std::vector<RadioOption*>& get_options() const { return options; }

private:
    void select_index(uint32_t new_index, bool force, bool notify);
    // Applies `apply` to the options that the radio's navigation in `direction` goes on to.
    template <typename Apply>
    void forward_nav(NavDirection direction, Apply apply);

    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace veskui

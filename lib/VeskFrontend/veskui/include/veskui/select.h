#pragma once
// A drop-down list over the toolkit's select, holding SelectOption records and reporting the
// chosen one; its caret turns while the list is open.
#include "veskui/element.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veskui {

class Svg;

// One choice: the text shown and the value that identifies it.
struct SelectOption {
    std::string text;
    std::string value;
    uint32_t extra = 0; // carried with the record, never read by the select
};

// The element of one choice inside a select; state "active" marks the chosen value.
class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    ~Option() override;
    std::string_view get_type_name() override { return "Option"; }
    void process_event(const Event& event) override;

    SelectOption option;

private:
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style active_style;
};

class Select : public Element {
public:
    using ChangeCallback = std::function<void(SelectOption& option, int32_t index)>;

    // The select moves under a wrapper it creates in `parent`; the wrapper (with the focus
    // border and the caret) belongs to `parent`, not to the select.
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string selected_value);
    ~Select() override;
    std::string_view get_type_name() override { return "Select"; }
    void process_event(const Event& event) override;

    // Run when the user picks a choice, with its record and index.
    void add_change_callback(ChangeCallback callback);

    int32_t get_selected_index() const { return selected_index; }
    const std::vector<Option*>& get_option_elements() const { return option_elements; }
    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }

private:
    void rebuild_options();

    int32_t selected_index = -1;
    std::string selected_value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool open = false;
    Style hover_style;
    Style focus_style;
    Style wrapper_focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<ChangeCallback> change_callbacks;
};

} // namespace veskui

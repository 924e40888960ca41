#pragma once
// A one-line text field, optionally a password field; its text is also its "value" attribute.
#include "veskui/element.h"

#include <functional>
#include <string>
#include <vector>

namespace veskui {

class TextInput : public Element {
public:
    // `text_visible` false makes a password field.
    TextInput(ResourceId id, Element* parent, bool text_visible);
    ~TextInput() override;
    std::string_view get_type_name() override { return "TextInput"; }
    void process_event(const Event& event) override;
    // Replaces the field's content (its "value"), not its inner text.
    void set_text(std::string_view new_text) override;

    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    const std::string& get_text() const { return text; }

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    std::function<void(bool)> focus_callback;
    Style focus_style;
};

} // namespace veskui

#pragma once
// One binding cell of a game input row: shows a binding as a prompt-font glyph, a question mark
// for a binding without a glyph, or a breathing red mark while a new binding is awaited.
#include "veskui/element.h"
#include "veskui/style.h"

#include <functional>
#include <string>
#include <vector>

namespace veskui {

class Svg;

class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& binding);
    ~BindingButton() override;
    std::string_view get_type_name() override { return "BindingButton"; }
    void process_event(const Event& event) override;

    // "UNKNOWN" shows the question icon; any other text (also the empty one) shows as text.
    void set_binding(const std::string& text);
    void set_is_binding(bool on);
    void add_pressed_callback(std::function<void()> callback);

    bool get_is_binding() const { return is_binding; }
    const std::string& get_binding() const { return binding_text; }
    Element* get_text_element() const { return text_element; }
    Svg* get_question_icon() const { return question_icon; }
    Element* get_recording_mark() const { return recording_mark; }
    Element* get_red_dot() const { return red_dot; }

private:
    bool is_binding = false;
    std::string binding_text;
    Element* text_element = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_mark = nullptr;
    Element* red_dot = nullptr;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

} // namespace veskui

#pragma once
// Focusable, clickable buttons: with a text label, or round with an icon. Their colours come
// from a ButtonStyle; hover, focus and disabled looks are state styles.
#include "veskui/element.h"
#include "veskui/theme.h"

#include <functional>
#include <vector>

namespace veskui {

class Label;
class Svg;

// Any other value is stored but applies no colours and no state styles.
enum class ButtonStyle : uint32_t { Primary = 0, Secondary = 1, Elevated = 2, Success = 3, Warning = 4, Danger = 5, Flat = 6 };

// What Button and IconButton share: the state styles, the pressed callbacks and their reaction
// to Click, Focus, Hover and Enable.
class ButtonBase : public Element {
public:
    void add_pressed_callback(std::function<void()> callback);
    void process_event(const Event& event) override;

protected:
    ButtonBase(ResourceId id, Element* parent, ButtonStyle style, int size);
    ~ButtonBase() override;
    // Writes the style's border and background colours to the base and the state styles that
    // take them, then registers the four state styles. `elevated` is the colour of the styles
    // Elevated and Flat; taken from the table of the other styles unless it is Elevated.
    void apply_colors(bool disabled_colors, ThemeColor elevated = ThemeColor::Elevated);
    // The look of the round buttons with a dim icon or text: a transparent border with that
    // radius, dim until hovered or focused, faded and without a pointer when disabled.
    void apply_dim_look(float border_radius);

    ButtonStyle style;
    int size;
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

class Button : public ButtonBase {
public:
    Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style = ButtonStyle::Primary, int size = 72);
    ~Button() override;
    std::string_view get_type_name() override { return "Button"; }
    void set_text(std::string_view text) override;
    void set_style(ButtonStyle new_style);

    Label* label = nullptr;
};

class IconButton : public ButtonBase {
public:
    IconButton(ResourceId id, Element* parent, const std::string& src, ButtonStyle style = ButtonStyle::Primary, int size = 56);
    ~IconButton() override;
    std::string_view get_type_name() override { return "IconButton"; }
    void process_event(const Event& event) override;
    void set_style(ButtonStyle new_style);

    Svg* icon = nullptr;
};

} // namespace veskui

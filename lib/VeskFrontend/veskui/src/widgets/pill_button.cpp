/*
 * Builds a rounded button with an optional icon and an optional label on top of ButtonBase. The
 * constructor derives the dimensions from the nominal size and adds a focus ring. process_event
 * lets the base class react first, then switches the icon between a dim and a bright colour. The
 * icon pointer is null for a button without an icon, and process_event relies on that.
 */
#include "veskui/pill_button.h"

#include "veskui/image.h"
#include "veskui/label.h"
#include "veskui/pseudo_border.h"
#include "veskui/theme.h"

namespace veskui {
namespace {

constexpr float b = theme::border_width;

int index_of(ThemeColor color) { return static_cast<int>(color); }

float icon_height(int size) {
    switch (size) {
    case 20: return 16;
    case 72: return 40;
    case 32: return 12;
    default: return 32;
    }
}

} // namespace

PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& icon_src,
                       ButtonStyle style, int size)
    : ButtonBase(id, parent, style, size) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // The size less one border width at the top and one at the bottom. Height, minimum and maximum
    // are all set to it, so the contents can't stretch the button, and as the minimum width it
    // keeps a button with little content from becoming too narrow.
    const float h = static_cast<float>(size) - 2 * b;
    const float padding = size == 32 ? 6.0f : size == 20 ? 2.0f : 16.0f;
    set_min_width(h, Unit::Dp);
    set_width_auto();
    set_padding_left(padding, Unit::Dp);
    set_padding_right(padding, Unit::Dp);
    set_height(h, Unit::Dp);
    set_min_height(h, Unit::Dp);
    set_max_height(h, Unit::Dp);
    apply_dim_look(h / 2);

    const ContextId context = get_current_context();
    FocusBorder* ring = create_element<FocusBorder>(context, this, true);
    ring->set_border_radius(h / 2 + 4 * b, Unit::Dp);
    if (!icon_src.empty()) {
        icon = create_element<Svg>(context, this, icon_src);
        icon->set_height(icon_height(size), Unit::Dp);
        icon->set_image_color_theme(index_of(ThemeColor::TextDim));
    }
    if (!text.empty()) {
        Label* label = create_element<Label>(context, this, text, LabelStyle::Large);
        if (icon != nullptr) {
            label->set_margin_left(8, Unit::Dp);
        }
    }
    set_style(style);
}

PillButton::~PillButton() = default;

void PillButton::set_style(ButtonStyle new_style) {
    style = new_style;
    apply_colors(false, ThemeColor::Text);
}

void PillButton::process_event(const Event& event) {
    ButtonBase::process_event(event);
    if (icon == nullptr) {
        return;
    }
    const auto icon_color = [this](bool bright) {
        icon->set_image_color_theme(index_of(bright ? ThemeColor::Text : ThemeColor::TextDim));
    };
    switch (event.type) {
    case EventType::Focus:
        icon_color(std::get<EventFocus>(event.payload).active);
        break;
    case EventType::Hover:
        // Read from the style flag after ButtonBase has handled the event, so the order of the two
        // matters.
        icon_color(is_style_enabled("hover"));
        break;
    case EventType::Enable:
        icon_color(false);
        break;
    default:
        break;
    }
}

} // namespace veskui

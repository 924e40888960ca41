/*
 * Builds text elements with an empty event mask, whose typography preset comes either from a
 * LabelStyle or directly as a number.
 */
#include "veskui/label.h"

namespace veskui {
namespace {

constexpr uint32_t no_events = 0;

// The numbers pick typography presets and don't follow the order of sizes: Small is 6 but Normal
// is 7. Label passes itself as the Style, so the preset lands on the element.
void apply_label_style(Style& style, LabelStyle label_style) {
    switch (label_style) {
    case LabelStyle::Small:
        style.set_typography(6);
        break;
    case LabelStyle::Normal:
        style.set_typography(7);
        break;
    case LabelStyle::Large:
        style.set_typography(4);
        break;
    case LabelStyle::Huge:
        style.set_typography(2);
        break;
    }
}

} // namespace

Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, no_events, "div", true) {
    apply_label_style(*this, style);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style) : Label(id, parent, style) {
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, int typography_preset)
    : Element(id, parent, no_events, "div", true) {
    set_typography(typography_preset);
    set_text(text);
}

Label::~Label() = default;

} // namespace veskui

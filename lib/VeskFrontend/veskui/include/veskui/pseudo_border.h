#pragma once
// Outlines placed absolutely around (or inside) their parent; the focus border pulses while its
// parent has the state "focus".
#include "veskui/element.h"

namespace veskui {

// `width` 0 or less takes the theme's border width; the owner picks the colour.
class PseudoBorder : public Element {
public:
    PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float outset);
    ~PseudoBorder() override;
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

// Invisible until its parent has focus; it re-queues its Update every frame.
class FocusBorder : public PseudoBorder {
public:
    FocusBorder(ResourceId id, Element* parent, bool wide);
    ~FocusBorder() override;
    std::string_view get_type_name() override { return "FocusBorder"; }
    void process_event(const Event& event) override;
};

// Per channel, exact at t = 0 and t = 1, truncated and clamped.
Color lerp_color(Color a, Color b, float t);
// SecondaryL at the start of each period, Secondary at its middle; period_ms > 0.
Color get_pulse_color(uint32_t period_ms);

} // namespace veskui

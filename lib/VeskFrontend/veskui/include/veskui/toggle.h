#pragma once
// An on/off switch: a pill-shaped track whose knob slides to the right end when checked; and a
// toggle with an icon at each end, the current state's icon fully opaque.
#include "veskui/element.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace veskui {

class FocusBorder;
class PseudoBorder;
class Svg;

// Any value other than Small behaves as Large.
enum class ToggleSize : uint32_t { Small = 0, Large = 1 };

// Theme colour indexes of one look.
struct ToggleColors {
    uint32_t border;        // track and inner border
    uint32_t highlight;     // track background while hovered or focused
    uint32_t knob;          // knob fill
    uint32_t knob_disabled; // knob fill while disabled, at alpha 128
};

class Toggle : public Element {
public:
    Toggle(ResourceId id, Element* parent, ToggleSize size);
    ~Toggle() override;
    std::string_view get_type_name() override { return "Toggle"; }
    void process_event(const Event& event) override;

    virtual ToggleColors get_unchecked_colors();
    virtual ToggleColors get_checked_colors();
    // The one operation that changes the state. Without animate the knob jumps to its place;
    // without force an unchanged state does nothing.
    virtual void set_checked_state(bool new_checked, bool animate, bool force, bool notify);

    // No animation, no callbacks.
    void set_checked(bool new_checked) { set_checked_state(new_checked, false, false, false); }
    void add_checked_callback(std::function<void(bool)> callback);

    bool is_checked() const { return checked; }
    float get_knob_position() const { return knob_position; }
    Element* get_knob() const { return knob; }
    PseudoBorder* get_frame() const { return frame; }

protected:
    void apply_colors(bool for_checked);
    // The knob's left position for a state, in dp.
    float knob_target(bool for_checked) const;
    float inset() const;
    float knob_size() const;

private:
    // Index 12 x checked + 4 x part (track, knob, frame) + state (plain, hover, focus, disabled);
    // the plain unchecked looks are the three elements' own styles.
    Style& style_at(uint32_t index);
    void set_part_states(std::string_view state, bool enable);

    Element* knob = nullptr;
    PseudoBorder* frame = nullptr;
    FocusBorder* focus_border = nullptr;
    float knob_position = 0;
    int64_t last_update_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    std::deque<Style> state_styles;
    bool checked = false;
    ToggleSize size;
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, const std::string& unchecked_icon_src,
               const std::string& checked_icon_src, ToggleSize size);
    ~IconToggle() override;
    std::string_view get_type_name() override { return "IconToggle"; }
    ToggleColors get_unchecked_colors() override;
    void set_checked_state(bool new_checked, bool animate, bool force, bool notify) override;

    Svg* get_unchecked_icon() const { return unchecked_icon; }
    Svg* get_checked_icon() const { return checked_icon; }

private:
    Svg* unchecked_icon = nullptr;
    Svg* checked_icon = nullptr;
};

} // namespace veskui

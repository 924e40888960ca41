#pragma once
// A horizontal value slider with its value label, driven by presses and drags on its bar and by
// the left and right keys. The value is not clamped to the range; only the handle is.
#include "veskui/element.h"

#include <functional>
#include <vector>

namespace veskui {

class Clickable;
class Label;

// How the label shows the value; any other number shows like Integer.
enum class SliderType : uint32_t {
    Decimal = 0, // "%.*f" with the precision
    Percent = 1, // truncated toward 0, then "%d%%"
    Integer = 2, // truncated toward 0, "%d"
};

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);
    ~Slider() override;
    std::string_view get_type_name() override { return "Slider"; }
    void process_event(const Event& event) override;
    ElementValue get_input_value() override;
    void set_input_value(const ElementValue& value) override;

    // Snaps to the step grid; no callbacks.
    void set_value(double new_value);
    // These only store; the handle and the label follow at the next value change.
    void set_min_value(double new_min) { min_value = new_min; }
    void set_max_value(double new_max) { max_value = new_max; }
    void set_step_value(double new_step) { step_value = new_step; }
    void set_precision(int32_t new_precision) { precision = new_precision; }
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    double get_value() const { return value; }
    Label* get_value_label() const { return value_label; }
    Clickable* get_track() const { return track; }
    Clickable* get_fill() const { return fill; }
    Clickable* get_handle() const { return handle; }

private:
    void apply_value(double new_value, bool force, bool notify);
    void update_value_text();
    // A press or drag at x on the track: the value at that point, then focus.
    void value_at_pointer(float x);
    void set_handle_color(bool enabled);

    SliderType type;
    Label* value_label = nullptr;
    Clickable* track = nullptr;
    Clickable* fill = nullptr;
    Clickable* handle = nullptr;
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    double step_value = 0.0;
    int32_t precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace veskui

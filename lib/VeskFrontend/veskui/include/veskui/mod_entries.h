#pragma once
// The mod menu's list: one entry per mod (a button holding a view of the mod's picture, name
// and short description) with a spacer above each entry and two below the last. Spacers open
// to mark where a dragged mod would go.
#include "veskui/element.h"

#include "vesk/mods.h"

#include <cstdint>
#include <functional>
#include <string>

namespace veskui {

class Image;
class Label;

// The image source of a mod's thumbnail in the list, the drag ghost and the details panel.
std::string mod_thumbnail_source(const vesk::mods::ModSummary& mod);

class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    ~ModEntryView() override;
    // Pulses the text while the state "focus" is on.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

    // Name, short description, thumbnail source and opacity as the list shows them.
    void show_mod(const vesk::mods::ModSummary& mod);

    Image* thumbnail = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;

private:
    Style checked_style;
    Style hover_style;
    Style checked_hover_style;
    Style focus_style;
};

class ModEntryButton : public Element {
public:
    ModEntryButton(ResourceId id, Element* parent, uint32_t index);
    ~ModEntryButton() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

    // Runs on gaining and on losing focus.
    void set_selected_callback(std::function<void(uint32_t)> callback) { selected_callback = std::move(callback); }
    void set_drag_callback(std::function<void(uint32_t, EventDrag)> callback) { drag_callback = std::move(callback); }
    ModEntryView* get_view() const { return view; }
    uint32_t get_index() const { return index; }

private:
    uint32_t index;
    ModEntryView* view = nullptr;
    std::function<void(uint32_t)> selected_callback;
    std::function<void(uint32_t, EventDrag)> drag_callback;
};

class ModEntrySpacer : public Element {
public:
    ModEntrySpacer(ResourceId id, Element* parent);
    ~ModEntrySpacer() override;
    // Grows or shrinks towards the target at 1000 dp per second of the injected clock.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

    // Animated; a target within 0.01 dp of the current height is taken at once.
    void set_target_height(float height);
    // Current and target at once, no animation.
    void set_height_now(float height);
    void set_highlighted(bool on);
    float get_current_height() const { return current_height; }
    float get_target_height() const { return target_height; }

private:
    float current_height = 0;
    float target_height = 0;
    uint64_t last_step_time = 0;
};

} // namespace veskui

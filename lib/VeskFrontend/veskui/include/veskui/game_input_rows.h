#pragma once
// The rows of the controls page: one row per game input with its name, two binding cells and a
// clear or reset button; the titled group of one section's rows; and the invisible margin box
// a focused row scrolls into view.
#include "veskui/element.h"
#include "veskui/style.h"
#include "veskinput/game_input.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace veskui {

class BindingButton;

struct GameInputContext {
    std::string name;
    std::string description;
    veskinput::GameInput input = veskinput::GameInput::Y_AXIS_POS;
    bool clearable = true;
};

class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float margin);
    ~ScrollBuffer() override;
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

class GameInputRow : public Element {
public:
    // bind: (input, slot 0 or 1); clear_or_reset: (input, true to reset, false to clear).
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> hover,
                 std::function<void(veskinput::GameInput, int)> bind,
                 std::function<void(veskinput::GameInput, bool)> clear_or_reset);
    ~GameInputRow() override;
    std::string_view get_type_name() override { return "GameInputRow"; }
    void process_event(const Event& event) override;

    // Every cell returns to its normal look; a cell's text changes only with its binding.
    void update_bindings(const std::vector<veskinput::InputField>& fields);

    veskinput::GameInput get_input() const { return input; }
    BindingButton* get_cell(int slot) const { return cells[static_cast<size_t>(slot)]; }
    Element* get_action_button() const { return action_button; }

private:
    veskinput::GameInput input;
    std::array<veskinput::InputField, 2> shown_fields{};
    std::array<BindingButton*, 2> cells{};
    Element* action_button = nullptr;
    Style hover_style;
    std::function<void()> hover_callback;
    ScrollBuffer* scroll_buffer = nullptr;
};

class GameInputRowsWrapper : public Element {
public:
    // An empty section name makes no heading.
    GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& section_name, bool is_menu_section);
    ~GameInputRowsWrapper() override;
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }
    bool get_is_menu_section() const { return is_menu_section; }

private:
    bool is_menu_section;
};

} // namespace veskui

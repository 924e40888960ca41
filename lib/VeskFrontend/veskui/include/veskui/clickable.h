#pragma once
// A plain box that reports left-button presses and, when draggable, drags with the pointer
// position.
#include "veskui/element.h"

#include <functional>
#include <vector>

namespace veskui {

class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable);
    ~Clickable() override;
    std::string_view get_type_name() override { return "Clickable"; }
    void process_event(const Event& event) override;

    void add_pressed_callback(std::function<void(float x, float y)> callback);
    void add_dragged_callback(std::function<void(float x, float y, DragPhase phase)> callback);

private:
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

} // namespace veskui

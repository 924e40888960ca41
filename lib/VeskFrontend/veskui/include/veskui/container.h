#pragma once
// Flex boxes: a plain one, and one that fills its parent and scrolls along one axis.
#include "veskui/element.h"

namespace veskui {

enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Container : public Element {
public:
    Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events_enabled);
    ~Container() override;
    std::string_view get_type_name() override { return "Container"; }
};

// Any direction other than the two fills the parent but never scrolls.
class ScrollContainer : public Element {
public:
    ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction);
    ~ScrollContainer() override;
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

} // namespace veskui

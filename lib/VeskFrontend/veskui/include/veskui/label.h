#pragma once
// A block of text in one of the theme's typography presets.
#include "veskui/element.h"

namespace veskui {

// Typography presets 6, 7, 4 and 2; any other value leaves the label's typography inherited.
enum class LabelStyle : uint32_t { Small = 0, Normal = 1, Large = 2, Huge = 3 };

class Label : public Element {
public:
    Label(ResourceId id, Element* parent, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style);
    Label(ResourceId id, Element* parent, const std::string& text, int typography_preset);
    ~Label() override;
    std::string_view get_type_name() override { return "Label"; }
};

} // namespace veskui

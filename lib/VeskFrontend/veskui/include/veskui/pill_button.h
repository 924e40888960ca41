#pragma once
// A fully rounded button with an optional icon and an optional text.
#include "veskui/button.h"

#include <string>

namespace veskui {

class PillButton : public ButtonBase {
public:
    // `size` is the nominal height; the button is size - 2 border widths high.
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& icon_src,
               ButtonStyle style, int size);
    ~PillButton() override;
    std::string_view get_type_name() override { return "PillButton"; }
    void process_event(const Event& event) override;

    Svg* icon = nullptr;

private:
    void set_style(ButtonStyle new_style);
};

} // namespace veskui

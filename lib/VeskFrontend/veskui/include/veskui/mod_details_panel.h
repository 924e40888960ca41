#pragma once
// The right-hand side of the mod menu: the selected mod's picture, name, version, authors and
// description, the switch that enables it with the reason it is locked, and "Configure". It
// decides nothing; the mod menu passes every state in and takes the two actions back.
#include "veskui/element.h"

#include "vesk/mods.h"

#include <functional>
#include <string>

namespace veskui {

class Button;
class Image;
class Label;
class Toggle;

class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    ~ModDetailsPanel() override;
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    // Shows a mod without running the toggled callback; reason 0 with show_reason means an
    // enabled mod requires this one.
    void set_mod_details(const vesk::mods::ModSummary& mod, const std::string& thumbnail_source, bool checked,
                         bool toggle_enabled, bool show_reason, bool has_options, int reason);
    void disable_toggle();
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);

    Element* thumbnail_column = nullptr;
    Image* thumbnail = nullptr;
    Element* header = nullptr;
    Element* title_column = nullptr;
    Label* name_label = nullptr;
    Label* version_label = nullptr;
    Element* body = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Element* button_row = nullptr;
    Element* toggle_row = nullptr;
    Toggle* toggle = nullptr;
    Label* reason_label = nullptr;
    Button* configure_button = nullptr;

private:
    std::function<void(bool)> toggled_callback;
    std::function<void()> configure_pressed_callback;
};

} // namespace veskui

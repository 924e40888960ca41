#pragma once
// The frame of a settings page: an optional header bar, a two-column body and an optional footer
// bar; and the bar itself, with a left and a right group for buttons and labels.
#include "veskui/element.h"

namespace veskui {

class Container;

class ConfigHeaderFooter : public Element {
public:
    // The header form has a line below it, the footer form a line above and rounded bottom corners.
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    ~ConfigHeaderFooter() override;
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }

    Container* left = nullptr;
    Container* right = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    ~ConfigBody() override;
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    ~ConfigPage() override;
    std::string_view get_type_name() override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    // The footer takes over the page's rounded bottom corners while it is shown.
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace veskui

#pragma once
// A row of tabs with one active tab, per-tab enabled flags and a wrapping search for the next
// enabled tab.
#include "veskui/element.h"

#include <functional>
#include <string_view>
#include <vector>

namespace veskui {

class Label;

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int index, std::string_view label, std::function<void(int)> on_selected);
    ~Tab() override;
    std::string_view get_type_name() override { return "Tab"; }
    void process_event(const Event& event) override;

    bool is_active() const { return active; }
    bool is_tab_enabled() const { return enabled; }
    Element* get_indicator() const { return indicator; }

private:
    friend class TabSet;
    void set_indicator(bool shown);

    Style hover_style;
    Style checked_style;
    Style focus_style;
    Style disabled_style;
    int index;
    bool active = false;
    std::function<void(int)> on_selected;
    Label* label = nullptr;
    Element* indicator = nullptr;
    bool enabled = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    ~TabSet() override;
    std::string_view get_type_name() override { return "TabSet"; }

    // The first tab added becomes the active one, without the callback.
    int add_tab(std::string_view label);
    void set_tab_selected_callback(std::function<void(int)> callback);
    // Nothing for the active index or one past the tabs; -1 leaves no tab active.
    void set_active_tab(int index, bool notify);
    void focus_active_tab();
    // The next enabled tab from `from` in steps of +1 or -1, wrapping; `from` itself when it
    // is the only enabled one; -1 when none is.
    int find_enabled_tab(int from, int step) const;
    // A disabled tab leaves the row; disabling the active one activates the next enabled tab.
    void set_tab_enabled(int index, bool enabled);

    const std::vector<Tab*>& get_tabs() const { return tabs; }

    int active_tab = -1;

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> on_tab_selected;
};

} // namespace veskui

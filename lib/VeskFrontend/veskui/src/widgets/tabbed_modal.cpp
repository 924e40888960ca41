/*
 * A modal dialog whose header holds a row of tabs and whose body shows the contents of the
 * selected one. The tab set reports a selection to tab_selected, which asks the old tab for leave
 * and then only records the new index. The body is rebuilt at the next Update event, when the
 * recorded index differs from the rendered one. The same index is used for the tab records and for
 * the tabs in the tab set, so both have to grow in step.
 */
#include "veskui/tabbed_modal.h"

#include "veskui/config_page.h"
#include "veskui/container.h"
#include "veskui/tab_set.h"

namespace veskui {

TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Modal(id, parent, context, type) {
    set_menu_action_callback(
        MenuAction::Back,
        [this] {
            // The actions are registered before any tab exists, and the tab set is only created
            // with the first one.
            if (tab_set != nullptr) {
                tab_set->focus_active_tab();
            }
        },
        "Back");
    set_menu_action_callback(MenuAction::TabLeft, [this] { step_tab(-1); }, "Previous Tab");
    set_menu_action_callback(MenuAction::TabRight, [this] { step_tab(1); }, "Next Tab");
}

TabbedModal::~TabbedModal() = default;

TabbedModal* TabbedModal::create_modal(ModalType type) { return create_modal_in_new_context<TabbedModal>(type); }

void TabbedModal::add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> create_contents,
                          std::function<bool(TabCloseContext)> can_close,
                          std::function<void(TabCloseContext)> on_close) {
    TabContext tab;
    tab.name = std::move(name);
    tab.id = std::move(id);
    tab.create_contents = std::move(create_contents);
    tab.can_close = std::move(can_close);
    tab.on_close = std::move(on_close);
    // Stored before the tab set learns of it, so that an index coming from the tab set already has
    // its record here.
    tabs.push_back(std::move(tab));
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(const TabContext& tab) {
    // The first tab creates the tab set in the left part of the header; later ones are added to
    // it.
    if (tab_set == nullptr) {
        header->set_padding_left(0, Unit::Dp);
        tab_set = create_element<TabSet>(get_current_context(), header->left);
        tab_set->set_tab_selected_callback([this](int n) { tab_selected(n); });
    }
    tab_set->add_tab(tab.name);
}

void TabbedModal::tab_selected(int n) {
    const int32_t s = selected_tab;
    if (s >= 0 && s < static_cast<int32_t>(tabs.size())) {
        const TabContext& current = tabs[static_cast<size_t>(s)];
        // The old tab can refuse the switch. The tab set has already moved on by then, so it is
        // put back to the old index, and on_close is not called.
        if (current.can_close && !current.can_close(TabCloseContext::SwitchTab)) {
            tab_set->set_active_tab(s, false);
            return;
        }
        if (current.on_close) {
            current.on_close(TabCloseContext::SwitchTab);
        }
    }
    // Only recorded here. If several switches happen before the next update, only the contents of
    // the last one are built.
    selected_tab = n;
}

void TabbedModal::set_selected_tab(int index) {
    if (tab_set != nullptr) {
        // Goes through the tab set instead of writing selected_tab, because the checks on leaving
        // a tab are in tab_selected, the callback of the tab set.
        tab_set->set_active_tab(index, true);
    }
}

int TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs.size(); ++i) {
        // If several tabs share an id, the first one is found.
        if (tabs[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TabbedModal::select_tab_by_id(const std::string& id) {
    if (tab_set == nullptr || tabs.empty()) {
        return;
    }
    if (const int index = find_tab(id); index >= 0) {
        set_selected_tab(index);
    }
}

void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    if (tab_set == nullptr || tabs.empty()) {
        return;
    }
    if (const int index = find_tab(id); index >= 0) {
        tab_set->set_tab_enabled(index, enabled);
    }
}

void TabbedModal::step_tab(int step) {
    if (tabs.empty() || tab_set == nullptr) {
        return;
    }
    const int next = tab_set->find_enabled_tab(tab_set->active_tab, step);
    tab_set->set_active_tab(next, true);
    // After a refused switch selected_tab still holds the old index, so the focus is moved only if
    // the step ended on the wanted tab.
    if (selected_tab == next) {
        tab_set->focus_active_tab();
    }
}

void TabbedModal::open() {
    show_modal();
    if (tab_set == nullptr) {
        return;
    }
    tab_set->focus_active_tab();
    // Takes over the active index of the tab set as the selected tab, which the next update
    // compares with the rendered one.
    tab_selected(tab_set->active_tab);
}

void TabbedModal::close_selected_tab_for_exit() {
    if (selected_tab >= 0 && selected_tab < static_cast<int32_t>(tabs.size())) {
        const TabContext& current = tabs[static_cast<size_t>(selected_tab)];
        // Does not ask can_close and does not hide the modal; it only tells the tab that it is
        // being closed.
        if (current.on_close) {
            current.on_close(TabCloseContext::CloseModal);
        }
    }
}

bool TabbedModal::close() {
    const int32_t s = selected_tab;
    if (s >= 0 && s < static_cast<int32_t>(tabs.size())) {
        const TabContext& current = tabs[static_cast<size_t>(s)];
        // A refusal leaves the modal open and is reported as false. A tab without can_close does
        // not hold up the closing.
        if (current.can_close && !current.can_close(TabCloseContext::CloseModal)) {
            return false;
        }
        if (current.on_close) {
            current.on_close(TabCloseContext::CloseModal);
        }
    }
    hide_modal();
    return true;
}

void TabbedModal::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        if (rendered_tab != selected_tab) {
            // The old contents have to go first, since the new ones are created in the same body.
            body->clear_children();
            // A tab without contents shows an empty body.
            if (selected_tab >= 0 && selected_tab < static_cast<int32_t>(tabs.size()) &&
                tabs[static_cast<size_t>(selected_tab)].create_contents) {
                tabs[static_cast<size_t>(selected_tab)].create_contents(context, body);
            }
            rendered_tab = selected_tab;
        }
        queue_update();
    }
    // The base class gets every event, including the updates handled above.
    Modal::process_event(event);
}

} // namespace veskui

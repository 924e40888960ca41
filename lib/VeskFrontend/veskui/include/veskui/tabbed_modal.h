#pragma once
// A modal whose header holds a row of tabs and whose body shows the selected tab's content; a
// tab's guards may refuse to let it be left.
#include "veskui/modal.h"
#include "veskui/tab_close_context.h"

#include <functional>
#include <string>
#include <vector>

namespace veskui {

class TabSet;

class TabContext {
public:
    virtual ~TabContext() = default;

    std::string name;
    std::string id; // may be empty
    std::function<void(ContextId, Element*)> create_contents;
    std::function<bool(TabCloseContext)> can_close; // empty: the tab may always be left
    std::function<void(TabCloseContext)> on_close;
};

class TabbedModal : public Modal {
public:
    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~TabbedModal() override;
    std::string_view get_type_name() override { return "TabbedModal"; }
    void process_event(const Event& event) override;
    void open() override;
    // False, and still open, when the selected tab refuses.
    bool close() override;
    // The program is ending with the modal open: the selected tab's on-close runs as closing
    // would run it, without its guard and without leaving the tab.
    void close_selected_tab_for_exit();

    static TabbedModal* create_modal(ModalType type);

    void add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> create_contents,
                 std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
    void set_selected_tab(int index);
    // The first tab with that id; nothing when none has it.
    void select_tab_by_id(const std::string& id);
    void set_tab_enabled(const std::string& id, bool enabled);

    TabSet* get_tab_set() const { return tab_set; }
    int32_t get_selected_tab() const { return selected_tab; }
    int32_t get_rendered_tab() const { return rendered_tab; }

protected:
    void initialize_tab(const TabContext& tab);

private:
    // The TabSet made tab n active: the selected tab's guards decide.
    void tab_selected(int n);
    void step_tab(int step);
    int find_tab(const std::string& id) const;

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int32_t rendered_tab = -1;
    int32_t selected_tab = -1;
};

} // namespace veskui

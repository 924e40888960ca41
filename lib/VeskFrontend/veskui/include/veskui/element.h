#pragma once
// The front end's object for one RmlUi element: it creates (or wraps) the RmlUi element, styles
// it through the Style setters, turns its RmlUi events into veskui Events (queued for mod
// callbacks first, then the widget's process_event), applies state styles, carries the
// disabled state down the tree and holds the data of directional navigation.
#include "veskui/events.h"
#include "veskui/style.h"

#include <RmlUi/Core/EventListener.h>
#include <RmlUi/Core/Types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace veskui {

// Newlines become "<br/>"; quotation marks, ampersands and angle brackets become entities.
std::string escape_text(std::string_view text);

class Element : public Style, public Rml::EventListener {
public:
    // Creates an element of `tag` in the open context's document, under `parent` when given.
    Element(ResourceId id, Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text);
    // Wraps an element RmlUi already has; it never destroys that element or its children.
    Element(ResourceId id, Rml::Element* existing);
    ~Element() override;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void clear_property(Rml::PropertyId id) override;
    bool is_element() const override { return true; }
    // True consumes an arrow key before it becomes a Navigate event.
    virtual bool handle_navigation_key(Rml::Event& event);
    virtual void process_event(const Event& event);
    virtual ElementValue get_input_value();
    virtual void set_input_value(const ElementValue& value);
    virtual std::string_view get_type_name() { return "Element"; }
    // Queued, escaped, for the context's next update; ignored without can_set_text.
    virtual void set_text(std::string_view text);

    // ---- tree ---------------------------------------------------------------------------------
    void clear_children();
    // False when no child has that id.
    bool remove_child(ResourceId child, bool destroy);
    void set_parent(Element* new_parent);
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }

    // ---- events -------------------------------------------------------------------------------
    void register_event_listeners(uint32_t events_enabled);
    void register_callback(ContextId context, uint32_t callback, uint32_t userdata);
    // Queues one record per mod callback, then runs process_event.
    void handle_event(const Event& event);
    void queue_update();
    void ProcessEvent(Rml::Event& event) override;
    void OnDetach(Rml::Element* element) override;

    // ---- states and styles --------------------------------------------------------------------
    void add_style(Style* style, std::string_view state);
    // The style applies while every listed state is enabled.
    void add_style_for_states(Style* style, std::initializer_list<std::string_view> states);
    void set_style_enabled(std::string_view state, bool enable);
    bool is_style_enabled(std::string_view state) const;
    void apply_style(Style* style);
    void apply_styles();

    // ---- enabled state ------------------------------------------------------------------------
    void set_enabled(bool enabled);
    bool is_enabled() const { return enabled && !disabled_from_parent; }
    void propagate_disabled(bool parent_disabled);

    // ---- text and attributes ------------------------------------------------------------------
    void set_text_unsafe(std::string_view text);
    void set_attribute(const std::string& name, const std::string& value);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_src(std::string_view src);
    uint32_t get_input_value_u32();
    float get_input_value_float();

    // ---- geometry, focus and scrolling --------------------------------------------------------
    float get_absolute_left();
    float get_absolute_top();
    float get_offset_top();
    float get_scroll_top();
    float get_client_width();
    float get_client_height();
    bool focus();
    void enable_focus();
    void scroll_into_view(bool smooth);
    bool is_pseudo_class_set(const std::string& name);

    // ---- select -------------------------------------------------------------------------------
    void set_select_value(std::string_view value);
    // A wrapper of the first child (non-DOM ones included) with that tag; throws when none.
    Element get_select_child(std::string_view tag);

    // ---- navigation containers ----------------------------------------------------------------
    void set_as_navigation_container(NavigationType type);
    void set_nav_wrapping(bool wrapping) { nav_wrapping = wrapping; }
    void set_as_primary_focus(bool primary) { is_primary_focus = primary; }
    Element* get_nav_container();
    // 1 a tab stop, 0 focusable but no tab stop, 2 not focusable.
    uint32_t get_focus_state();
    void collect_focusable_children(Element* container);
    void collect_nav_children(Element* container, Element* current);

    Rml::Element* get_rml_element() const { return element; }
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }
    const std::vector<Element*>& get_nav_children() const { return nav_children; }
    const std::string& get_debug_name() const { return debug_name; }
    bool get_is_navigation_container() const { return is_navigation_container; }
    NavigationType get_navigation_type() const { return navigation_type; }
    bool get_nav_wrapping() const { return nav_wrapping; }
    bool get_is_primary_focus() const { return is_primary_focus; }

    // Set on what a mod's creation exports made. A mod destroys only those: a widget's own parts
    // (a radio's options, a slider's track) are held by the widget.
    void mark_made_by_mod() { made_by_mod = true; }
    bool is_made_by_mod() const { return made_by_mod; }

protected:
    void dispatch(const Event& event);
    void add_child(Element* child);

    Rml::Element* element = nullptr;
    Rml::ElementPtr owned_element;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    std::unordered_set<std::string> style_active_set;
    std::unordered_multimap<std::string, uint32_t> style_name_index_map;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    std::string id;
    std::string debug_name;
    bool shim = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool is_navigation_container = false;
    bool nav_wrapping = false;
    NavigationType navigation_type = NavigationType::Auto;
    bool is_primary_focus = false;
    bool made_by_mod = false;
    std::vector<Element*> nav_children;

    friend class Document;
};

// The creation protocol of every widget: reserve an element id in the open context, construct T
// with it (T's constructor attaches it under its parent), hand it to the context.
template <typename T, typename... Args>
T* create_element(ContextId context, Args&&... args) {
    const ResourceId id = context.create_resource_id(true);
    return static_cast<T*>(context.add_resource(id, std::make_unique<T>(id, std::forward<Args>(args)...)));
}

} // namespace veskui

/*
 * Ties a tree of UI elements to the RmlUi elements that show it. RmlUi events enter through
 * ProcessEvent, become Event values and go to dispatch, which queues the registered callbacks and
 * then calls process_event. Style properties go both to RmlUi and to the Style base, and
 * apply_styles lays the element's own properties and then the active state styles over the RmlUi
 * element. Creating, destroying and setting text all go through the current context, so one must
 * be open around them. The navigation part collects the children that a navigation container can
 * move between.
 */
#include "veskui/element.h"

#include "veskui/document.h"
#include "veskui/menu_actions.h"
#include "veskui/queued_callbacks.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/StyleTypes.h>

#include <algorithm>
#include <stdexcept>

namespace veskui {

using Rml::PropertyId;

// Escapes in a single pass, so an ampersand written for one character is not escaped again. Line
// breaks become tags: a<b followed by a newline gives a&lt;b<br/>. The reserved size is only a
// lower bound, because each replacement is longer than its character.
std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n':
            out += "<br/>";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// ---- construction -----------------------------------------------------------------------------

Element::Element(ResourceId id, Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text)
    : Style(id), can_set_text(can_set_text) {
    // Needs a current context that has a document. With a parent, AppendChild takes the new RmlUi
    // element over and owned_element ends up empty; without one, owned_element stays the owner and
    // element only points into it. The destructor tells the two cases apart by this.
    owned_element = get_current_context().get_document()->CreateElement(tag);
    if (parent != nullptr) {
        element = parent->element->AppendChild(std::move(owned_element));
        owned_element.reset();
        parent->add_child(this);
        this->parent = parent;
    } else {
        element = owned_element.get();
    }
    // From here on element must be set, since set_property writes straight through it.
    set_display(Display::Block);
    set_property(PropertyId::BoxSizing, Rml::Property(static_cast<int>(Rml::Style::BoxSizing::BorderBox), Rml::Unit::KEYWORD));
    register_event_listeners(events_enabled);
    // RmlUi tells every listener when the element goes; this one lets the element learn that
    // its RmlUi element was destroyed under it (by a text holder's new text or its removal).
    element->AddEventListener(Rml::EventId::Unload, this);
}

// Clears the pointer when this very RmlUi element goes away, so the destructor and
// scroll_into_view can test for null instead of touching a dead element. A shim keeps its pointer.
void Element::OnDetach(Rml::Element* detached) {
    if (detached == element && !shim) {
        element = nullptr;
    }
}

// Wraps an RmlUi element that already exists. The shim flag makes the destructor leave that
// element alone, and no listener is attached to it.
Element::Element(ResourceId id, Rml::Element* existing) : Style(id), element(existing), shim(true) {}

Element::~Element() {
    if (shim) {
        return;
    }
    if (!children.empty()) {
        ContextId context = get_current_context();
        // The list is moved out and emptied first, so nothing that runs while a child is destroyed
        // can change the vector being walked.
        const std::vector<Element*> doomed = std::move(children);
        children.clear();
        for (Element* child : doomed) {
            context.destroy_resource(child);
        }
    }
    // A null element was already destroyed by RmlUi, and one still held in owned_element is freed
    // with that member. Otherwise the RmlUi parent owns it, and dropping the result of RemoveChild
    // destroys it.
    if (element != nullptr && !owned_element) {
        if (Rml::Element* rml_parent = element->GetParentNode()) {
            rml_parent->RemoveChild(element);
        }
    }
}

// Records the child for destruction and for passing on the disabled state. An element that can
// hold text records none, so neither reaches its children from here. A shim also hands the child
// to the context as a loose element.
void Element::add_child(Element* child) {
    if (can_set_text) {
        // Text replaces the RmlUi children; the element does not keep them.
        return;
    }
    children.push_back(child);
    if (shim) {
        get_current_context().add_loose_element(child);
    }
}

// ---- Style part -------------------------------------------------------------------------------

void Element::set_property(PropertyId id, const Rml::Property& property) {
    // Both copies are written: RmlUi shows the value, and the Style base keeps it so that
    // apply_styles can put it back after a state style has overridden it.
    element->SetProperty(id, property);
    Style::set_property(id, property);
}

void Element::clear_property(PropertyId id) {
    element->RemoveProperty(id);
    Style::clear_property(id);
}

// Defaults for subclasses to override. Returning false means the key was not consumed, so
// ProcessEvent goes on to its arrow key handling; the empty value makes the numeric getters return
// zero.
bool Element::handle_navigation_key(Rml::Event&) { return false; }
void Element::process_event(const Event&) {}
ElementValue Element::get_input_value() { return std::monostate{}; }
void Element::set_input_value(const ElementValue&) {}

// The change is queued on the context, not made here, and is ignored unless the element was
// created with can_set_text.
void Element::set_text(std::string_view text) {
    if (can_set_text) {
        get_current_context().queue_set_text(*this, escape_text(text));
    }
}

// Like set_text but without escaping, so markup in the text reaches RmlUi as markup and the caller
// answers for its form.
void Element::set_text_unsafe(std::string_view text) {
    if (can_set_text) {
        get_current_context().queue_set_text(*this, std::string(text));
    }
}

// ---- tree -------------------------------------------------------------------------------------

void Element::clear_children() {
    ContextId context = get_current_context();
    const std::vector<Element*> doomed = std::move(children);
    children.clear();
    for (Element* child : doomed) {
        context.destroy_resource(child);
    }
}

// Returns false when the id is not in the list. With destroy false only the list entry goes: the
// RmlUi element stays attached and the child keeps its parent pointer.
bool Element::remove_child(ResourceId child, bool destroy) {
    ContextId context = get_current_context();
    auto it = std::find_if(children.begin(), children.end(),
                           [&](Element* e) { return e->resource_id == child; });
    if (it == children.end()) {
        return false;
    }
    Element* removed = *it;
    // The entry leaves the list before the child is destroyed, so the list does not hold a dead
    // pointer during the destruction.
    children.erase(it);
    if (destroy) {
        context.destroy_resource(removed);
    }
    return true;
}

// Moves the element under another parent. A root, which has no parent, is left as it is.
void Element::set_parent(Element* new_parent) {
    if (parent == nullptr) {
        return;
    }
    get_current_context();
    auto it = std::find_if(parent->children.begin(), parent->children.end(),
                           [&](Element* e) { return e->resource_id == resource_id; });
    if (it != parent->children.end()) {
        parent->children.erase(it);
    }
    if (Rml::Element* rml_parent = element->GetParentNode()) {
        // RemoveChild gives the ownership back. Holding it in owned_element keeps the RmlUi
        // element alive until the new parent takes it below.
        owned_element = rml_parent->RemoveChild(element);
    }
    parent = new_parent;
    element = new_parent->element->AppendChild(std::move(owned_element));
    owned_element.reset();
    new_parent->add_child(this);
}

void Element::set_id(const std::string& new_id) {
    id = new_id;
    element->SetAttribute("id", id);
}

// ---- events -----------------------------------------------------------------------------------

void Element::register_event_listeners(uint32_t mask) {
    // The mask is kept because ProcessEvent and propagate_disabled test it later. Enable has no
    // RmlUi listener, as propagate_disabled raises it itself, and Navigate and MenuAction share
    // one Keydown listener.
    events_enabled = mask;
    const auto has = [&](EventType type) { return (mask & event_mask(type)) != 0; };
    const auto listen = [&](Rml::EventId id) { element->AddEventListener(id, this); };
    if (has(EventType::Click)) {
        listen(Rml::EventId::Click);
    }
    if (has(EventType::MouseButton)) {
        listen(Rml::EventId::Mousedown);
        listen(Rml::EventId::Mouseup);
    }
    if (has(EventType::Focus)) {
        listen(Rml::EventId::Focus);
        listen(Rml::EventId::Blur);
    }
    if (has(EventType::Hover)) {
        listen(Rml::EventId::Mouseover);
        listen(Rml::EventId::Mouseout);
    }
    if (has(EventType::Drag)) {
        listen(Rml::EventId::Drag);
        listen(Rml::EventId::Dragstart);
        listen(Rml::EventId::Dragend);
    }
    if (has(EventType::Text)) {
        listen(Rml::EventId::Change);
    }
    if (has(EventType::Navigate) || has(EventType::MenuAction)) {
        listen(Rml::EventId::Keydown);
    }
}

void Element::register_callback(ContextId context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back(UICallback{.context = context, .callback = callback, .userdata = userdata});
}

void Element::handle_event(const Event& event) { dispatch(event); }

// Callbacks are only queued here, to be taken later through take_queued_callback, while
// process_event runs at once. The loop walks a copy of the list, so it does not depend on the
// member staying unchanged.
void Element::dispatch(const Event& event) {
    const std::vector<UICallback> registered = callbacks;
    for (const UICallback& callback : registered) {
        queue_callback(resource_id, event, callback);
    }
    process_event(event);
}

void Element::queue_update() { get_current_context().queue_element_update(resource_id); }

void Element::ProcessEvent(Rml::Event& event) {
    const ScopedContext none;
    ContextId event_context = ContextId::null();
    if (Rml::Element* target = event.GetTargetElement()) {
        // The context comes from the document of the event's target, not from whatever was open
        // before the call. Without a target it stays null.
        event_context = get_context_from_document(target->GetOwnerDocument());
    }
    // Lives to the end of the method, so handlers reached through dispatch find the event's
    // context as the current one.
    const ScopedContext in_event_context(event_context);

    // Events also arrive here while they travel through the ancestors of their target. Cases that
    // test this flag react only on the target itself; clicks, mouse buttons, drag moves and keys
    // are also reported by listening ancestors.
    const bool at_target = event.GetPhase() == Rml::EventPhase::Target;
    const float x = event.GetParameter<float>("mouse_x", 0.0f);
    const float y = event.GetParameter<float>("mouse_y", 0.0f);
    const auto mouse_button = [&](bool pressed) {
        // An event without a button parameter reads as 3 and is dropped by the check below, as is
        // any button beyond 0 to 2.
        const unsigned int button = event.GetParameter<unsigned int>("button", 3);
        if (button < 3) {
            dispatch(Event{EventType::MouseButton, EventMouseButton{x, y, button, pressed}});
        }
    };

    switch (event.GetId()) {
    case Rml::EventId::Click:
        dispatch(Event{EventType::Click, EventClick{x, y}});
        break;
    case Rml::EventId::Mousedown:
        mouse_button(true);
        break;
    case Rml::EventId::Mouseup:
        mouse_button(false);
        break;
    case Rml::EventId::Drag:
        dispatch(Event{EventType::Drag, EventDrag{x, y, DragPhase::Move}});
        break;
    case Rml::EventId::Dragstart:
        if (at_target) {
            dispatch(Event{EventType::Drag, EventDrag{x, y, DragPhase::Start}});
        }
        break;
    case Rml::EventId::Dragend:
        if (at_target) {
            dispatch(Event{EventType::Drag, EventDrag{x, y, DragPhase::End}});
        }
        break;
    case Rml::EventId::Mouseover:
        if (at_target) {
            dispatch(Event{EventType::Hover, EventHover{true}});
            event_context.get_root_element()->set_hovered_element(this);
        }
        break;
    case Rml::EventId::Mouseout:
        if (at_target) {
            dispatch(Event{EventType::Hover, EventHover{false}});
        }
        break;
    case Rml::EventId::Focus:
        if (at_target) {
            dispatch(Event{EventType::Focus, EventFocus{true}});
            Document* root = event_context.get_root_element();
            // The document is told that focus moved, except when it is itself the element that
            // gained it.
            if (root != this) {
                root->mark_focus_changed();
            }
        }
        break;
    case Rml::EventId::Blur:
        if (at_target) {
            dispatch(Event{EventType::Focus, EventFocus{false}});
        }
        break;
    case Rml::EventId::Change:
        if (at_target && (events_enabled & event_mask(EventType::Text)) != 0) {
            // The new text is read from the value attribute; without that attribute no event is
            // sent.
            if (const Rml::Variant* value = element->GetAttribute("value")) {
                dispatch(Event{EventType::Text, EventText{value->Get<Rml::String>()}});
            }
        }
        break;
    case Rml::EventId::Keydown: {
        const int key = event.GetParameter<int>("key_identifier", 0);
        if ((events_enabled & event_mask(EventType::Navigate)) != 0) {
            // A consumed key ends the whole case, so it does not become a menu action either.
            if (handle_navigation_key(event)) {
                break;
            }
            switch (key) {
            case Rml::Input::KI_LEFT:
                dispatch(Event{EventType::Navigate, EventNavigate{NavDirection::Left}});
                break;
            case Rml::Input::KI_UP:
                dispatch(Event{EventType::Navigate, EventNavigate{NavDirection::Up}});
                break;
            case Rml::Input::KI_RIGHT:
                dispatch(Event{EventType::Navigate, EventNavigate{NavDirection::Right}});
                break;
            case Rml::Input::KI_DOWN:
                dispatch(Event{EventType::Navigate, EventNavigate{NavDirection::Down}});
                break;
            default:
                break;
            }
        }
        if ((events_enabled & event_mask(EventType::MenuAction)) != 0) {
            // Runs for arrow keys too, after their Navigate event. KI_RETURN, for example, matches
            // no arrow and becomes MenuAction::Accept here.
            const MenuAction action = get_menu_action_for_key(static_cast<uint32_t>(key));
            if (action != MenuAction::None) {
                dispatch(Event{EventType::MenuAction, EventMenuAction{action}});
            }
        }
        break;
    }
    default:
        break;
    }
}

// ---- states and styles ------------------------------------------------------------------------

void Element::add_style(Style* style, std::string_view state) { add_style_for_states(style, {state}); }

// Registers a style that applies only while all the given states are active. Its counter holds how
// many are still missing: with two states of which one is already active it starts at 1, and
// enabling the other brings it to 0. An empty list starts at 0. Nothing is applied until the next
// apply_styles, and the pointer must stay valid as long as the element uses it.
void Element::add_style_for_states(Style* style, std::initializer_list<std::string_view> states) {
    const uint32_t index = static_cast<uint32_t>(styles.size());
    uint32_t counter = 0;
    for (std::string_view state : states) {
        style_name_index_map.emplace(std::string(state), index);
        if (!style_active_set.contains(std::string(state))) {
            ++counter;
        }
    }
    // styles and styles_counter run in parallel, and the index stored in the map above refers to
    // both.
    styles.push_back(style);
    styles_counter.push_back(counter);
}

void Element::set_style_enabled(std::string_view state, bool enable) {
    const std::string name(state);
    // Only a real change goes on. Enabling an active state again would lower the unsigned counters
    // a second time and could wrap them past zero.
    if (enable == style_active_set.contains(name)) {
        return;
    }
    if (enable) {
        style_active_set.insert(name);
    } else {
        style_active_set.erase(name);
    }
    // One state can belong to several styles, so each index stored under the name is adjusted.
    auto [first, last] = style_name_index_map.equal_range(name);
    for (auto it = first; it != last; ++it) {
        if (enable) {
            --styles_counter[it->second];
        } else {
            ++styles_counter[it->second];
        }
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view state) const { return style_active_set.contains(std::string(state)); }

// Writes only properties that are missing or differ in unit or value, because setting a property
// makes RmlUi treat it as changed.
void Element::apply_style(Style* style) {
    for (const auto& [id, property] : style->get_property_map()) {
        const Rml::Property* current = element->GetLocalProperty(id);
        if (current == nullptr || current->unit != property.unit || !(current->value == property.value)) {
            element->SetProperty(id, property);
        }
    }
}

void Element::apply_styles() {
    // The element's own properties come first and bring back values that a state style had
    // overridden. Active styles follow in the order they were added, so a later one wins over an
    // earlier one.
    apply_style(this);
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles_counter[i] == 0) {
            apply_style(styles[i]);
        }
    }
}

// ---- enabled state ----------------------------------------------------------------------------

void Element::set_enabled(bool enable) {
    enabled = enable;
    propagate_disabled(disabled_from_parent);
}

// An element is disabled when its parent is or when its own flag says so. The parent's state is
// stored before the early return, so a later set_enabled(true) under a disabled parent still
// leaves the element disabled.
void Element::propagate_disabled(bool parent_disabled) {
    disabled_from_parent = parent_disabled;
    const bool disabled = parent_disabled || !enabled;
    // No change here means none for the children either, since they were last told this same
    // state.
    if (disabled == disabled_attribute) {
        return;
    }
    disabled_attribute = disabled;
    if (disabled) {
        element->SetAttribute("disabled", true);
    } else {
        element->RemoveAttribute("disabled");
    }
    if ((events_enabled & event_mask(EventType::Enable)) != 0) {
        dispatch(Event{EventType::Enable, EventEnable{!disabled}});
    }
    for (Element* child : children) {
        child->propagate_disabled(disabled);
    }
}

// ---- text and attributes ----------------------------------------------------------------------

void Element::set_attribute(const std::string& name, const std::string& value) { element->SetAttribute(name, value); }

std::string Element::get_input_text() {
    const Rml::Variant* value = element->GetAttribute("value");
    return value != nullptr ? value->Get<Rml::String>() : std::string();
}

void Element::set_input_text(std::string_view text) { element->SetAttribute("value", Rml::String(text)); }

void Element::set_src(std::string_view src) { element->SetAttribute("src", Rml::String(src)); }

// Converts whatever the element holds: a float of 3.9 gives 3, and a value of no numeric type
// gives 0.
uint32_t Element::get_input_value_u32() {
    const ElementValue value = get_input_value();
    if (const auto* u = std::get_if<uint32_t>(&value)) return *u;
    if (const auto* f = std::get_if<float>(&value)) return static_cast<uint32_t>(*f);
    if (const auto* d = std::get_if<double>(&value)) return static_cast<uint32_t>(*d);
    return 0;
}

float Element::get_input_value_float() {
    const ElementValue value = get_input_value();
    if (const auto* u = std::get_if<uint32_t>(&value)) return static_cast<float>(*u);
    if (const auto* f = std::get_if<float>(&value)) return *f;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<float>(*d);
    return 0.0f;
}

// ---- geometry, focus and scrolling ------------------------------------------------------------

float Element::get_absolute_left() { return element->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return element->GetAbsoluteTop(); }
float Element::get_offset_top() { return element->GetOffsetTop(); }
float Element::get_scroll_top() { return element->GetScrollTop(); }
float Element::get_client_width() { return element->GetClientWidth(); }
float Element::get_client_height() { return element->GetClientHeight(); }

bool Element::focus() { return element->Focus(false); }

// Sets the tab index and focus properties that the focus searches test, and lets RmlUi choose the
// neighbour in each of the four directions.
void Element::enable_focus() {
    set_tab_index_auto();
    set_focus(1);
    for (NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right}) {
        set_nav_auto(d);
    }
}

void Element::scroll_into_view(bool smooth) {
    // The RmlUi element may have been destroyed under this one, see OnDetach.
    if (element == nullptr) {
        return;
    }
    element->ScrollIntoView(Rml::ScrollIntoViewOptions(Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest,
                                                       smooth ? Rml::ScrollBehavior::Smooth
                                                              : Rml::ScrollBehavior::Instant));
}

bool Element::is_pseudo_class_set(const std::string& name) { return element->IsPseudoClassSet(name); }

// ---- select -----------------------------------------------------------------------------------

void Element::set_select_value(std::string_view value) {
    if (element->GetTagName() == "select") {
        if (auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(element)) {
            select->SetValue(Rml::String(value));
        }
    }
}

// Returns a shim by value, so dropping the result does not remove the RmlUi child. Passing true
// counts the children RmlUi builds itself, such as the parts of a select. Throws when no child has
// the tag.
Element Element::get_select_child(std::string_view tag) {
    for (int i = 0; i < element->GetNumChildren(true); ++i) {
        Rml::Element* child = element->GetChild(i);
        if (child->GetTagName() == tag) {
            return Element(ResourceId{0}, child);
        }
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

// ---- navigation containers --------------------------------------------------------------------

void Element::set_as_navigation_container(NavigationType type) {
    is_navigation_container = true;
    navigation_type = type;
    // Links this container into the nearest one above it, if there is one.
    if (Element* container = get_nav_container()) {
        container->nav_children.push_back(this);
    }
}

// The search starts at the parent, so a container does not find itself.
Element* Element::get_nav_container() {
    for (Element* e = parent; e != nullptr; e = e->parent) {
        if (e->is_navigation_container) {
            return e;
        }
    }
    return nullptr;
}

namespace {

bool focus_auto(Rml::Element* element) {
    return element->GetComputedValues().focus() == Rml::Style::Focus::Auto;
}

bool tab_stop(Rml::Element* element) {
    return element->GetComputedValues().tab_index() == Rml::Style::TabIndex::Auto;
}

} // namespace

// Returns 2 for an element that cannot take focus, 1 for a tab stop, and 0 for one that can take
// focus but is not a tab stop. collect_nav_children relies on the 1.
uint32_t Element::get_focus_state() {
    if (!element->IsVisible() || !enabled || !focus_auto(element)) {
        return 2;
    }
    return tab_stop(element) ? 1 : 0;
}

// Adds tab stops without looking inside them, and descends only through focusable children that
// are not tab stops. Hidden, disabled or unfocusable children are skipped with everything below
// them.
void Element::collect_focusable_children(Element* container) {
    for (Element* child : children) {
        if (!child->element->IsVisible() || !child->enabled || !focus_auto(child->element)) {
            continue;
        }
        if (tab_stop(child->element)) {
            container->nav_children.push_back(child);
        } else {
            child->collect_focusable_children(container);
        }
    }
}

// Appends to the container's list, so the caller must empty it first if it wants a fresh one. A
// nested container takes a single place in the outer list and collects its own children: an outer
// one holding a container with two buttons lists that container, which lists the buttons.
void Element::collect_nav_children(Element* container, Element* current) {
    if (!element->IsVisible()) {
        return;
    }
    for (Element* child : children) {
        // The current element is listed even if it is hidden or disabled, and its children are not
        // searched.
        if (child == current) {
            container->nav_children.push_back(child);
            continue;
        }
        if (!child->element->IsVisible() || !child->enabled) {
            continue;
        }
        if (child->get_focus_state() == 1 || child->is_navigation_container) {
            container->nav_children.push_back(child);
        }
        if (child->is_navigation_container) {
            child->nav_children.clear();
            child->collect_nav_children(child, current);
            if (child->nav_children.empty()) {
                child->collect_focusable_children(child);
            }
            if (child->nav_children.empty()) {
                // The nested container turned out to hold nothing to focus. It is still the last
                // entry, because the calls above filled only its own list.
                container->nav_children.pop_back();
            }
        } else {
            child->collect_nav_children(container, current);
        }
    }
}

} // namespace veskui

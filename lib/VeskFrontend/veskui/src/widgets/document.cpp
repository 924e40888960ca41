/*
 * Moves the focus through a document with the arrow keys and remembers the last focused and
 * hovered elements. A key press collects the navigation children anew, climbs from the focused
 * element until a container offers a neighbour in that direction, then descends from this
 * neighbour to an element without navigation children and focuses it. The record of the last focus
 * is not written at once: mark_focus_changed sets a flag and queues an update, and the Update
 * event stores the element.
 */
#include "veskui/document.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Input.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

namespace veskui {
namespace {

std::atomic<uint32_t> document_counter{0};

constexpr uint32_t document_events =
    event_mask(EventType::Focus) | event_mask(EventType::Update) | event_mask(EventType::Navigate);

// A grid moves along its own axis like the plain type, so comparing folded values asks only about
// the axis.
NavigationType fold(NavigationType type) {
    switch (type) {
    case NavigationType::VerticalGrid:
        return NavigationType::Vertical;
    case NavigationType::HorizontalGrid:
        return NavigationType::Horizontal;
    default:
        return type;
    }
}

bool is_grid(NavigationType type) {
    return type == NavigationType::VerticalGrid || type == NavigationType::HorizontalGrid;
}

struct Bounds {
    float left, top, right, bottom;
};

// Edges of the content box in absolute coordinates, without padding or border; y grows downwards.
Bounds bounds_of(Element* element) {
    Rml::Element* rml = element->get_rml_element();
    const Rml::Vector2f offset = rml->GetAbsoluteOffset(Rml::BoxArea::Content);
    const Rml::Vector2f size = rml->GetBox().GetSize();
    return {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

// Closest distance between the facing edges of two boxes along one axis.
float edge_distance(float near0, float far0, float near1, float far1) {
    // Boxes spanning 0..10 and 15..25 give min(|0 - 25|, |10 - 15|) = 5, whichever comes first.
    return std::min(std::fabs(far0 - near1), std::fabs(near0 - far1));
}

// The index is signed so that a step back from entry 0 arrives as -1 and gives null, like a step
// past the end.
Element* entry_at(const std::vector<Element*>& list, int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(list.size())) {
        return nullptr;
    }
    return list[static_cast<size_t>(index)];
}

} // namespace

Document::Document(ResourceId id, Rml::ElementDocument* document) : Element(id, document) {
    shim = false;
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    is_navigation_container = true;
    navigation_type = NavigationType::Vertical;
    debug_name = "Document #" + std::to_string(document_counter.fetch_add(1));
    register_event_listeners(document_events);
}

Document::~Document() {
    // The RmlUi document belongs to RmlUi and stays; it must not call back into this object.
    Rml::Element* document = element;
    // Cleared before the base destructor runs, which therefore no longer sees the RmlUi document.
    element = nullptr;
    // RmlUi removes listeners per event id, so an id this object newly listens to needs an entry
    // here as well.
    for (Rml::EventId id : {Rml::EventId::Focus, Rml::EventId::Blur, Rml::EventId::Keydown}) {
        document->RemoveEventListener(id, this);
    }
}

// The flag merges several focus changes into one queued update; process_event clears it.
void Document::mark_focus_changed() {
    if (!focus_changed) {
        focus_changed = true;
        queue_update();
    }
}

// Elements with a focus state other than 1 are ignored, and the previously hovered one stays
// remembered.
void Document::set_hovered_element(Element* hovered) {
    if (hovered->get_focus_state() == 1) {
        last_hovered = hovered;
    }
}

// Must be called before an element goes away, or the two remembered pointers would dangle.
void Document::forget_element(Element* forgotten) {
    if (last_focused == forgotten) {
        last_focused = nullptr;
    }
    if (last_hovered == forgotten) {
        last_hovered = nullptr;
    }
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_changed) {
        return;
    }
    // When nothing has focus, the previous element is kept, so last_focused still tells where the
    // focus was.
    if (Element* focused = get_current_context().get_focused_element()) {
        last_focused = focused;
    }
    focus_changed = false;
}

// Returns true when the key was used up. It acts only in the bubble phase and while the event
// still propagates, so an element that handles an arrow key itself can stop it first.
bool Document::handle_navigation_key(Rml::Event& event) {
    if (event.GetId() != Rml::EventId::Keydown || event.GetPhase() != Rml::EventPhase::Bubble ||
        !event.IsPropagating()) {
        return false;
    }
    NavSearch search{};
    switch (event.GetParameter<int>("key_identifier", 0)) {
    case Rml::Input::KI_LEFT:
        search = {nullptr, -1, NavigationType::Horizontal, NavDirection::Left};
        break;
    case Rml::Input::KI_UP:
        search = {nullptr, -1, NavigationType::Vertical, NavDirection::Up};
        break;
    case Rml::Input::KI_RIGHT:
        search = {nullptr, +1, NavigationType::Horizontal, NavDirection::Right};
        break;
    case Rml::Input::KI_DOWN:
        search = {nullptr, +1, NavigationType::Vertical, NavDirection::Down};
        break;
    default:
        return false;
    }
    search.origin = get_current_context().get_focused_element();

    nav_children.clear();
    collect_nav_children(this, search.origin);
    if (search.origin == nullptr) {
        return false;
    }

    Element* target = find_neighbor(search, search.origin, -1);
    if (target == nullptr) {
        return false;
    }
    // The climb reached the document with no neighbour found: the key is consumed, but the focus
    // stays where it is.
    if (target == this) {
        event.StopPropagation();
        return true;
    }
    target = descend(search, target);
    if (target == nullptr) {
        return false;
    }
    event.StopPropagation();
    target->focus();
    mark_focus_changed();
    return true;
}

// Climbs one container per round, p being the child and q its container. cross carries the
// position within a grid line, or -1 for none. The result may be a container, which descend then
// resolves; null means the navigation lists are inconsistent.
Element* Document::find_neighbor(const NavSearch& search, Element* from, int32_t cross) {
    Element* p = from;
    int32_t a = cross;
    while (true) {
        Element* q = p->get_nav_container();
        if (q == nullptr) {
            return p;
        }
        const std::vector<Element*>& list = q->nav_children;
        auto found = std::find(list.begin(), list.end(), p);
        if (found == list.end()) {
            std::fprintf(stderr, "This should never ever ever happen. Element not found in its parent's nav children.\n");
            return nullptr;
        }
        const int64_t c = found - list.begin();
        Element* next = entry_at(list, c + search.step);

        // Keeps the column when moving between rows. From entry 2 of a HorizontalGrid row inside a
        // VerticalGrid, Down first stores a = 2, then picks entry 2 of the next row, or entry 1 if
        // that row has just two.
        if (a >= 0 && is_grid(q->navigation_type) && is_grid(p->navigation_type) &&
            p->navigation_type != q->navigation_type && next != nullptr && !next->nav_children.empty()) {
            const size_t index = std::min<size_t>(static_cast<size_t>(a), next->nav_children.size() - 1);
            return next->nav_children[index];
        }

        if (fold(q->navigation_type) == fold(search.axis)) {
            if (next != nullptr) {
                return next;
            }
            // search.axis is a plain type, so this exact comparison leaves grids out: they never
            // wrap, and the climb goes on past their edge.
            if (q->navigation_type == search.axis && q->nav_wrapping && !list.empty()) {
                return search.step > 0 ? list.front() : list.back();
            }
            p = q;
            a = -1;
            continue;
        }

        if (is_grid(q->navigation_type)) {
            // The grid runs across the wanted direction, so the position in it is remembered for
            // the next round.
            a = static_cast<int32_t>(c);
        } else if (q->navigation_type == NavigationType::Auto) {
            if (Element* r = find_spatial_neighbor(search, p, list)) {
                return r;
            }
            a = -1;
        } else {
            a = -1;
        }
        p = q;
    }
}

// Considers only boxes that lie wholly beyond the origin's edge in the search direction; touching
// edges count. The smallest gap along the axis wins, and the gap across it decides exact ties.
Element* Document::find_spatial_neighbor(const NavSearch& search, Element* from, const std::vector<Element*>& list) {
    if (list.empty()) {
        return nullptr;
    }
    const Bounds o = bounds_of(from);
    Element* best = nullptr;
    float best_along = std::numeric_limits<float>::infinity();
    float best_across = std::numeric_limits<float>::infinity();
    for (Element* candidate : list) {
        if (candidate == from) {
            continue;
        }
        const Bounds b = bounds_of(candidate);
        bool beyond = false;
        switch (search.direction) {
        case NavDirection::Up:
            beyond = b.bottom <= o.top;
            break;
        case NavDirection::Right:
            beyond = b.left >= o.right;
            break;
        case NavDirection::Down:
            beyond = b.top >= o.bottom;
            break;
        case NavDirection::Left:
            beyond = b.right <= o.left;
            break;
        }
        if (!beyond) {
            continue;
        }
        const float horizontal = edge_distance(o.left, o.right, b.left, b.right);
        const float vertical = edge_distance(o.top, o.bottom, b.top, b.bottom);
        const bool along_x = search.axis == NavigationType::Horizontal;
        const float along = along_x ? horizontal : vertical;
        const float across = along_x ? vertical : horizontal;
        if (along < best_along || (along == best_along && across < best_across)) {
            best = candidate;
            best_along = along;
            best_across = across;
        }
    }
    return best;
}

// A container on the search axis is entered from the near end: Down takes the first child, Up the
// last. Otherwise a child marked as primary focus wins over distance, and the one nearest to the
// origin comes last.
Element* Document::descend(const NavSearch& search, Element* target) {
    Element* t = target;
    while (!t->nav_children.empty()) {
        if (fold(t->navigation_type) == fold(search.axis)) {
            t = search.step > 0 ? t->nav_children.front() : t->nav_children.back();
            continue;
        }
        auto primary = std::find_if(t->nav_children.begin(), t->nav_children.end(),
                                    [](Element* e) { return e->is_primary_focus; });
        if (primary != t->nav_children.end()) {
            t = *primary;
            continue;
        }
        t = find_nearest(search.origin, t->nav_children);
        if (t == nullptr) {
            return nullptr;
        }
    }
    return t;
}

// Null only if the list holds nothing besides origin.
Element* Document::find_nearest(Element* origin, const std::vector<Element*>& list) {
    const Bounds o = bounds_of(origin);
    Element* best = nullptr;
    float best_distance = std::numeric_limits<float>::infinity();
    for (Element* e : list) {
        if (e == origin) {
            continue;
        }
        const Bounds b = bounds_of(e);
        // The smaller of the two axis gaps counts: 40 across and 5 down gives 5. On equal
        // distances the earlier entry stays.
        const float d = std::min(edge_distance(o.left, o.right, b.left, b.right), edge_distance(o.top, o.bottom, b.top, b.bottom));
        if (best == nullptr || d < best_distance) {
            best = e;
            best_distance = d;
        }
    }
    return best;
}

} // namespace veskui

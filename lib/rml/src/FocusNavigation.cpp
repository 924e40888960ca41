/*
 * Finds where focus can move by walking the document's element tree afresh on each call, with no
 * state kept between calls. Tab order lists the stops in document order and steps through them in
 * a circle. Directional moves follow the nav property: none, a named element, or a search that
 * scores each stop by its border box. Subtrees skipped by the walk are out of reach for these
 * searches, but a manual "#id" target is not tested as a tab stop.
 */
#include "FocusNavigation.h"

#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>

#include <cmath>
#include <limits>

namespace Rml {
namespace {

// Document-order walk over the DOM children of `element`, skipping subtrees that cannot hold a
// tab stop (hidden, or "focus: none").
template <typename F> void walk(Element* element, F&& visit) {
  const int n = element->GetNumChildren();
  for (int i = 0; i < n; ++i) {
    Element* child = element->GetChild(i);
    if (dynamic_cast<ElementText*>(child)) continue;
    const Style::ComputedValues& values = child->GetComputedValues();
    if (values.display() == Style::Display::None || values.focus() == Style::Focus::None) continue;
    visit(child);
    walk(child, visit);
  }
}

bool is_stop_here(Element* e) {
  const Style::ComputedValues& values = e->GetComputedValues();
  return values.tab_index() == Style::TabIndex::Auto && values.focus() != Style::Focus::None &&
         !e->HasAttribute("disabled") && e->IsVisible(true);
}

}  // namespace

bool IsTabStop(Element* element) { return element && element->GetOwnerDocument() && is_stop_here(element); }

Element* FindNextTabElement(Element* from, bool forward) {
  ElementDocument* document = from ? from->GetOwnerDocument() : nullptr;
  if (!document) return nullptr;
  ElementList order;
  long from_index = -1;
  walk(document, [&](Element* e) {
    if (e == from) from_index = static_cast<long>(order.size());
    // `from` is listed even when it is not a stop itself, so that the search can start from its
    // place.
    if (e == from || is_stop_here(e)) order.push_back(e);
  });
  const long n = static_cast<long>(order.size());
  if (n == 0) return nullptr;
  // An element inside a skipped subtree is not found either. With 3 stops, forward begins at index
  // 0 and backward at (3 - 1) % 3 = 2, the last.
  if (from_index < 0) from_index = forward ? -1 : n;  // from the document itself
  for (long step = 1; step <= n; ++step) {
    // The extra + n keeps the index from going negative: with n = 3, one step back from index 0
    // gives -1, then 2.
    const long i = ((from_index + (forward ? step : -step)) % n + n) % n;
    if (order[size_t(i)] != from) return order[size_t(i)];
  }
  return nullptr;
}

Element* FindAutofocusElement(ElementDocument* document) {
  Element* found = nullptr;
  walk(document, [&](Element* e) {
    // The walk cannot be cut short, so later matches are ignored instead.
    if (!found && e->HasAttribute("autofocus") && is_stop_here(e)) found = e;
  });
  return found;
}

Element* FindNavigationTarget(Element* from, NavDirection direction) {
  ElementDocument* document = from->GetOwnerDocument();
  if (!document) return nullptr;
  const Style::ComputedValues& values = from->GetComputedValues();
  // Listed in the order of NavDirection, which indexes it; the PropertyId sum below likewise needs
  // the four nav properties to be consecutive in that order.
  const Style::Nav navs[] = {values.nav_up(), values.nav_right(), values.nav_down(), values.nav_left()};
  const Style::Nav nav = navs[int(direction)];
  if (nav == Style::Nav::None) return nullptr;
  if (nav == Style::Nav::Manual) {
    const Property* p = from->GetProperty(PropertyId(int(PropertyId::NavUp) + int(direction)));
    const String target = p ? p->Get<String>() : String();
    if (target.size() < 2 || target[0] != '#') return nullptr;
    return document->GetElementById(target.substr(1));
  }

  const Vector2f o_pos = from->GetAbsoluteOffset(BoxArea::Border);
  const Vector2f o_size = from->GetBox().GetSize(BoxArea::Border);
  const Vector2f o_center = o_pos + o_size * 0.5f;
  Element* best = nullptr;
  float best_score = std::numeric_limits<float>::max();
  walk(document, [&](Element* e) {
    if (e == from || !is_stop_here(e)) return;
    const Vector2f pos = e->GetAbsoluteOffset(BoxArea::Border);
    const Vector2f size = e->GetBox().GetSize(BoxArea::Border);
    const Vector2f center = pos + size * 0.5f;
    float primary = 0, cross = 0;
    switch (direction) {
      case NavDirection::Up: primary = o_pos.y - (pos.y + size.y); cross = center.x - o_center.x; break;
      case NavDirection::Down: primary = pos.y - (o_pos.y + o_size.y); cross = center.x - o_center.x; break;
      case NavDirection::Left: primary = o_pos.x - (pos.x + size.x); cross = center.y - o_center.y; break;
      case NavDirection::Right: primary = pos.x - (o_pos.x + o_size.x); cross = center.y - o_center.y; break;
    }
    const bool ahead = direction == NavDirection::Up     ? center.y < o_center.y
                       : direction == NavDirection::Down ? center.y > o_center.y
                       : direction == NavDirection::Left ? center.x < o_center.x
                                                         : center.x > o_center.x;
    if (!ahead) return;
    // Sideways distance between centres counts double, and boxes that overlap along the direction
    // count as 0 ahead. A stop 10 px below but 30 px to the side scores 10 + 60 = 70 and loses to
    // one 50 px straight below, which scores 50. On a tie the earlier in document order stays.
    const float score = std::max(primary, 0.f) + 2.f * std::fabs(cross);
    if (score < best_score) {
      best_score = score;
      best = e;
    }
  });
  return best;
}

}  // namespace Rml

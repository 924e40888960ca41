/*
 * Carries one event from the root down to the target and back up, calling listeners on the way,
 * and then runs the elements' default actions. The route is a list of raw pointers taken before
 * the first listener runs, so moving elements during the event does not change it. Because a
 * listener may destroy elements on that route, destroyed elements are noted in a per-thread list,
 * and each pointer is checked against it before its listeners or default action run.
 */
#include "EventDispatcher.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/EventListener.h>

#include <algorithm>

namespace Rml {
namespace {

// Elements destroyed while this thread dispatches; a listener may destroy any element.
thread_local int t_dispatch_depth = 0;
thread_local Vector<const Element*> t_destroyed;

bool destroyed(const Element* e) { return std::find(t_destroyed.begin(), t_destroyed.end(), e) != t_destroyed.end(); }

// Dispatches nest when a listener sends another event. The list is emptied only when the outermost
// one ends, because outer routes may still hold the dead pointers.
struct DepthGuard {
  DepthGuard() { ++t_dispatch_depth; }
  ~DepthGuard() {
    if (--t_dispatch_depth == 0) t_destroyed.clear();
  }
};

}  // namespace

void EventDispatcher::OnElementDestroyed(Element* element) {
  if (t_dispatch_depth > 0) t_destroyed.push_back(element);
}

// Calls the listeners of `element` that match the phase. Listeners added during the call wait for
// the next event; removed ones are skipped.
static void call_listeners(Element* element, Event& event, EventPhase phase, const auto& listeners_of) {
  event.SetCurrentElement(element);
  event.SetPhase(phase);
  // A copy, since a listener may add or remove entries while the loop runs.
  const auto snapshot = listeners_of(element);
  for (const auto& l : snapshot) {
    if (l.id != event.GetId()) continue;
    if (phase == EventPhase::Capture && !l.in_capture_phase) continue;
    // The Target phase passes both tests, so capture and bubble listeners alike run on the target.
    if (phase == EventPhase::Bubble && l.in_capture_phase) continue;
    // Must come before the list is read again: a destroyed element's listeners are gone with it.
    if (destroyed(element)) return;
    const auto& current = listeners_of(element);
    if (std::find_if(current.begin(), current.end(), [&](const auto& c) {
          return c.listener == l.listener && c.id == l.id && c.in_capture_phase == l.in_capture_phase;
        }) == current.end())
      continue;
    l.listener->ProcessEvent(event);
    if (!event.IsImmediatePropagating()) return;
  }
}

bool EventDispatcher::Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters,
                               bool interruptible, bool bubbles, DefaultActionPhase default_action_phase) {
  if (!target) return false;
  DepthGuard guard;
  Event event(target, id, type, parameters, interruptible);

  ElementList path;  // target's ancestors, nearest first
  for (Element* e = target->parent_; e; e = e->parent_) path.push_back(e);

  auto listeners_of = [](Element* e) -> const Vector<Element::Listener>& { return e->listeners_; };

  for (auto it = path.rbegin(); it != path.rend() && event.IsPropagating(); ++it)
    if (!destroyed(*it)) call_listeners(*it, event, EventPhase::Capture, listeners_of);
  if (event.IsPropagating() && !destroyed(target)) call_listeners(target, event, EventPhase::Target, listeners_of);
  if (bubbles)
    for (auto it = path.begin(); it != path.end() && event.IsPropagating(); ++it)
      if (!destroyed(*it)) call_listeners(*it, event, EventPhase::Bubble, listeners_of);

  // Default actions run only for events nobody stopped.
  if (event.IsPropagating() && default_action_phase != DefaultActionPhase::None && !destroyed(target)) {
    event.SetPhase(EventPhase::Target);
    event.SetCurrentElement(target);
    target->ProcessDefaultAction(event);
    if (default_action_phase == DefaultActionPhase::TargetAndBubble) {
      event.SetPhase(EventPhase::Bubble);
      for (auto it = path.begin(); it != path.end() && event.IsPropagating(); ++it) {
        // Unlike the listener phases, which step over a destroyed ancestor, the default actions
        // end at the first one.
        if (destroyed(*it)) break;
        event.SetCurrentElement(*it);
        (*it)->ProcessDefaultAction(event);
      }
    }
  }
  return event.IsPropagating();
}

}  // namespace Rml

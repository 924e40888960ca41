#pragma once
// Sends one event through capture, target and bubble phases, then the default actions.

#include <RmlUi/Core/Event.h>

namespace Rml {

class EventDispatcher {
 public:
  // False when propagation was stopped.
  static bool Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters,
                       bool interruptible, bool bubbles, DefaultActionPhase default_action_phase);
  // Called by ~Element: a dispatch under way must not touch the element again.
  static void OnElementDestroyed(Element* element);
};

}  // namespace Rml

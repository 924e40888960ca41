#pragma once
// The fixed behaviour of each event type, and ids for custom event names.

#include <RmlUi/Core/Event.h>

namespace Rml {

struct EventSpecification {
  EventId id;
  String type;
  bool interruptible;
  bool bubbles;
  DefaultActionPhase default_action_phase;
};

// Known types by name; a new name gets a new id (interruptible, bubbling, no default action).
const EventSpecification& GetEventSpecification(const String& type);
const EventSpecification& GetEventSpecification(EventId id);

}  // namespace Rml

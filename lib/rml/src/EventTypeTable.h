#pragma once
// The fixed behaviour of each event type, and ids for custom event names.

#include <RmlUi/Core/Event.h>

namespace Rml {

struct EventTypeInfo {
  EventId id;
  String type;
  bool interruptible;
  bool bubbles;
  DefaultActionPhase default_action_phase;
};

// Known types by name; a new name gets a new id (interruptible, bubbling, no default action).
const EventTypeInfo& GetEventType(const String& type);
const EventTypeInfo& GetEventType(EventId id);

}  // namespace Rml

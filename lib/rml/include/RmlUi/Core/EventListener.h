#pragma once
// Receives events of the elements it is attached to.

#include "Event.h"

namespace Rml {

class EventListener {
 public:
  virtual ~EventListener() = default;
  virtual void ProcessEvent(Event& event) = 0;
  // Called when the listener is added to, and removed from, an element (also when the element
  // is destroyed).
  virtual void OnAttach(Element* /*element*/) {}
  virtual void OnDetach(Element* /*element*/) {}
};

// Makes listeners for inline event attributes ("onclick" and the like).
class EventListenerInstancer {
 public:
  virtual ~EventListenerInstancer() = default;
  // `value` is the attribute's text; null attaches nothing.
  virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

}  // namespace Rml

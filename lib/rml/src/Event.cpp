/*
 * Holds the data of one event and lets listeners stop it; both stop calls do nothing when the
 * event is not interruptible.
 */
#include <RmlUi/Core/Event.h>

namespace Rml {

Event::Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible)
    : target_(target), id_(id), type_(type), parameters_(parameters), interruptible_(interruptible) {}

void Event::StopPropagation() {
  if (interruptible_) propagating_ = false;
}

void Event::StopImmediatePropagation() {
  if (interruptible_) {
    propagating_ = false;
    immediate_propagating_ = false;
  }
}

}  // namespace Rml

#pragma once
// An event travelling through the element tree: capture (root to target's parent), target,
// then bubble (target's parent to root) for events that bubble.

#include "ID.h"
#include "Variant.h"

namespace Rml {

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };
// Where an element's own default handling of the event runs.
enum class DefaultActionPhase { None = 0, Target = 2, TargetAndBubble = 6 };

class Event {
 public:
  Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible);
  virtual ~Event() = default;

  EventId GetId() const { return id_; }
  const String& GetType() const { return type_; }
  EventPhase GetPhase() const { return phase_; }
  void SetPhase(EventPhase phase) { phase_ = phase; }
  Element* GetTargetElement() const { return target_; }
  Element* GetCurrentElement() const { return current_; }
  void SetCurrentElement(Element* element) { current_ = element; }

  // Stops the event after the listeners of the current element have run; also cancels the
  // default action. Ignored by events that cannot be interrupted.
  void StopPropagation();
  // Stops the event at once, skipping the current element's remaining listeners.
  void StopImmediatePropagation();
  bool IsPropagating() const { return propagating_; }
  bool IsImmediatePropagating() const { return immediate_propagating_; }
  bool IsInterruptible() const { return interruptible_; }

  template <typename T> T GetParameter(const String& key, const T& default_value) const {
    auto it = parameters_.find(key);
    return it == parameters_.end() ? default_value : it->second.Get<T>(default_value);
  }
  const Dictionary& GetParameters() const { return parameters_; }
  Vector2f GetUnprojectedMouseScreenPos() const {
    return {GetParameter<float>("mouse_x", 0.f), GetParameter<float>("mouse_y", 0.f)};
  }

 private:
  Element* target_;
  Element* current_ = nullptr;
  EventId id_;
  String type_;
  Dictionary parameters_;
  EventPhase phase_ = EventPhase::None;
  bool interruptible_;
  bool propagating_ = true;
  bool immediate_propagating_ = true;
};

}  // namespace Rml

#pragma once
// The scroll bar that overflow auto or scroll gives an element: a track, a bar dragged with the
// mouse, and two arrows. Pressing the track scrolls a page towards the mouse, an arrow a line.

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/EventListener.h>

namespace Rml {

class ElementScrollbar final : public Element, public EventListener {
 public:
  // `tag` is "scrollbarvertical" or "scrollbarhorizontal"; the parts come with it.
  explicit ElementScrollbar(const String& tag);
  ~ElementScrollbar() override;

  // Drags of the bar.
  void ProcessEvent(Event& event) override;

 protected:
  void ProcessDefaultAction(Event& event) override;

 private:
  float Along(Vector2f v) const { return vertical_ ? v.y : v.x; }
  float Scroll() const;
  void SetScroll(float scroll);

  bool vertical_;
  float drag_mouse_ = 0.f, drag_scroll_ = 0.f;
};

}  // namespace Rml

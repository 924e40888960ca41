/*
 * Builds the scroll bar's parts as children outside the DOM and turns mouse input on them into
 * scroll offsets of the parent element. A press on the bar records the mouse and scroll positions,
 * and the drags that follow count from that pair, while presses on the arrows or the track move by
 * a fixed step. Both routes end in SetScroll, which writes to the parent and then has the
 * document's scroll bars updated.
 */
#include "ElementScrollbar.h"

#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Factory.h>

#include "ElementParts.h"
#include "LayoutEngine.h"

namespace Rml {

ElementScrollbar::ElementScrollbar(const String& tag) : Element(tag), vertical_(tag == "scrollbarvertical") {
  for (const char* part : {"slidertrack", "sliderbar", "sliderarrowdec", "sliderarrowinc"})
    AppendChild(Factory::InstanceElement(this, part, part, {}), false);
  Element* bar = FindPart(this, "sliderbar");
  bar->SetProperty("drag", "drag");
  bar->AddEventListener(EventId::Drag, this);
}

ElementScrollbar::~ElementScrollbar() {
  Element* bar = FindPart(this, "sliderbar");
  bar->RemoveEventListener(EventId::Drag, this);
}

// Needs a parent; both event handlers return early when there is none.
float ElementScrollbar::Scroll() const {
  Element* target = GetParentNode();
  return vertical_ ? target->GetScrollTop() : target->GetScrollLeft();
}

void ElementScrollbar::SetScroll(float scroll) {
  Element* target = GetParentNode();
  if (vertical_) target->SetScrollTop(scroll);
  else target->SetScrollLeft(scroll);
  if (ElementDocument* document = GetOwnerDocument()) LayoutEngine::UpdateScrollbars(document);
}

void ElementScrollbar::ProcessEvent(Event& event) {
  Element* target = GetParentNode();
  if (!target) return;
  if (event.GetId() != EventId::Drag) return;
  const float mouse = Along(event.GetUnprojectedMouseScreenPos());
  // The bar travels the track while the content travels its scroll range.
  const float travel =
      Along(FindPart(this, "slidertrack")->GetBox().GetSize()) - Along(FindPart(this, "sliderbar")->GetBox().GetSize());
  const float range = vertical_ ? target->GetScrollHeight() - target->GetClientHeight()
                                : target->GetScrollWidth() - target->GetClientWidth();
  // Counting from the press, not from the previous event, keeps small errors from adding up. With
  // a travel of 80 and a range of 400, moving the mouse by 20 scrolls 100 from the start. A bar
  // that fills its track has no travel, and the test also prevents a division by zero.
  if (travel > 0.f) SetScroll(drag_scroll_ + (mouse - drag_mouse_) * range / travel);
}

void ElementScrollbar::ProcessDefaultAction(Event& event) {
  Element::ProcessDefaultAction(event);
  Element* target = GetParentNode();
  if (!target || event.GetId() != EventId::Mousedown || event.GetParameter<int>("button", 0) != 0) return;
  const Element* pressed = event.GetTargetElement();
  // One press on an arrow moves three line heights of the scrolled element.
  const float line = 3.f * target->GetComputedValues().line_height();
  const float page = vertical_ ? target->GetClientHeight() : target->GetClientWidth();
  if (pressed == FindPart(this, "sliderbar")) {
    // Dragging counts from where the bar was pressed.
    drag_mouse_ = Along(event.GetUnprojectedMouseScreenPos());
    drag_scroll_ = Scroll();
  } else if (pressed == FindPart(this, "sliderarrowdec")) {
    SetScroll(Scroll() - line);
  } else if (pressed == FindPart(this, "sliderarrowinc")) {
    SetScroll(Scroll() + line);
  } else if (pressed == FindPart(this, "slidertrack")) {
    const float mouse = Along(event.GetUnprojectedMouseScreenPos());
    const float bar = Along(FindPart(this, "sliderbar")->GetAbsoluteOffset(BoxArea::Border));
    SetScroll(Scroll() + (mouse < bar ? -page : page));
  }
}

}  // namespace Rml

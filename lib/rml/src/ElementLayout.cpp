// The parts of Element that concern layout, scrolling, hit testing and drawing.

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>

#include <cmath>

#include "ElementPainter.h"

namespace Rml {

// Sets one flag on the owning document, so repeated changes before the next layout add no work. An
// element outside a document has nothing to mark.
void Element::DirtyLayout() {
  if (owner_document_) owner_document_->layout_dirty_ = true;
}

void Element::DirtyGeometry() {
  if (geometry_) geometry_->dirty = true;
}

void ElementText::SetText(const String& text) {
  // Setting the same text again returns early, so it does not trigger a new layout.
  if (text == text_) return;
  text_ = text;
  DirtyLayout();
}

// Defaults for elements with no content size or drawing of their own; returning false means there
// is no intrinsic size to use.
bool Element::GetIntrinsicDimensions(Vector2f&, float&) { return false; }
void Element::OnLayout() {}
void Element::OnRender() {}

void Element::SetScrollLeft(float left) {
  // NaN would pass through std::clamp unchanged, as its comparisons are false, and end up in the
  // stored offset.
  if (std::isnan(left)) return;
  // The range is kept at 0 or above because std::clamp needs its upper bound to be no less than
  // its lower one.
  const float range = std::max(0.f, GetScrollWidth() - GetClientWidth());
  scroll_offset_.x = std::clamp(left, 0.f, range);
  // A direct scroll ends a smooth one in progress, which would otherwise keep pulling towards its
  // old target.
  smooth_scrolling_ = false;
}

void Element::SetScrollTop(float top) {
  if (std::isnan(top)) return;
  const float range = std::max(0.f, GetScrollHeight() - GetClientHeight());
  scroll_offset_.y = std::clamp(top, 0.f, range);
  smooth_scrolling_ = false;
}

namespace {

// The scroll position that brings [start, start + size) into a view of `view` at `scroll`.
float align_scroll(ScrollAlignment alignment, float scroll, float view, float start, float size) {
  switch (alignment) {
    case ScrollAlignment::Start: return start;
    case ScrollAlignment::End: return start + size - view;
    case ScrollAlignment::Center: return start + (size - view) * 0.5f;
    case ScrollAlignment::Nearest:
      // With view 100 at scroll 50, an item at 180 of size 40 ends at 220, past 150, so the result
      // is 180 + 40 - 100 = 120. An item larger than the view is aligned at its start.
      if (start < scroll || size > view) return start;
      if (start + size > scroll + view) return start + size - view;
      return scroll;
  }
  return scroll;
}

}  // namespace

// Walks up the ancestors and scrolls each one whose overflow is not visible on some axis, or just
// the nearest with ScrollParentage::Closest. Adding the scroller's current offset makes start a
// position in its content: an element 30 below the edge while scrolled by 70 lies at 100.
void Element::ScrollIntoView(ScrollIntoViewOptions options) {
  const Vector2f size = box_.GetSize(BoxArea::Border);
  for (Element* scroller = parent_; scroller; scroller = scroller->parent_) {
    const Style::ComputedValues& v = scroller->GetComputedValues();
    const bool scrolls = v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible;
    if (!scrolls) continue;
    // Where this element lies in the scroller's scrolled content.
    const Vector2f start = GetAbsoluteOffset(BoxArea::Border) - scroller->GetAbsoluteOffset(BoxArea::Padding) +
                           scroller->scroll_offset_;
    const Vector2f view(scroller->GetClientWidth(), scroller->GetClientHeight());
    const Vector2f range(std::max(0.f, scroller->GetScrollWidth() - view.x),
                         std::max(0.f, scroller->GetScrollHeight() - view.y));
    const Vector2f target(
        std::clamp(align_scroll(options.horizontal, scroller->scroll_offset_.x, view.x, start.x, size.x), 0.f, range.x),
        std::clamp(align_scroll(options.vertical, scroller->scroll_offset_.y, view.y, start.y, size.y), 0.f, range.y));
    if (options.behavior == ScrollBehavior::Smooth) {
      scroller->scroll_target_ = target;
      // When the scroller is already at the target, no animation is registered with the context.
      scroller->smooth_scrolling_ = target != scroller->scroll_offset_;
      if (Context* context = GetContext(); context && scroller->smooth_scrolling_) context->AddSmoothScroll(scroller);
    } else {
      scroller->scroll_offset_ = target;
      scroller->smooth_scrolling_ = false;
    }
    if (options.parentage == ScrollParentage::Closest) break;
  }
}

void Element::ScrollIntoView(bool align_with_top) {
  ScrollIntoView(ScrollIntoViewOptions(align_with_top ? ScrollAlignment::Start : ScrollAlignment::End,
                                       ScrollAlignment::Nearest));
}

// Maps a point from the screen back into the element's untransformed space, in place. With scale 2
// and a shift of 10, x = 30 becomes (30 - 10) / 2 = 10. Without a transform the point is unchanged
// and the result is true.
bool Element::ProjectPoint(Vector2f& point) const {
  Matrix4f m;
  if (!ElementPainter::GetCumulativeTransform(const_cast<Element*>(this), m)) return true;
  // The transforms are affine in the plane: invert the 2 x 3 part.
  const float a = m(0, 0), b = m(0, 1), c = m(1, 0), d = m(1, 1), tx = m(0, 3), ty = m(1, 3);
  const float det = a * d - b * c;
  // A determinant near zero means the transform flattens the element to a line or point, so no
  // inverse exists.
  if (std::abs(det) < 1e-8f) return false;
  const float x = point.x - tx, y = point.y - ty;
  point = {(d * x - b * y) / det, (-c * x + a * y) / det};
  return true;
}

bool Element::IsPointWithinElement(Vector2f point) {
  if (!ProjectPoint(point)) return false;
  const Vector2f position = GetAbsoluteOffset(BoxArea::Border);
  const Vector2f size = box_.GetSize(BoxArea::Border);
  // The right and bottom edges are excluded, so a point on the border shared by two adjacent boxes
  // belongs to only one of them.
  return point.x >= position.x && point.y >= position.y && point.x < position.x + size.x &&
         point.y < position.y + size.y;
}

}  // namespace Rml

/*
 * Runs the documents of one window: it updates and lays them out, draws them, and turns mouse and
 * key input into events. Documents are children of a root element and also listed in stacking
 * order, last on top. Input calls pick a target from the hovered, focused, active or dragged
 * element, which are raw pointers into the tree. OnElementDetach drops those that leave, so code
 * that has just run event handlers reads the members again. Update must run before Render for
 * drawing to show current styles and layout.
 */
#include <RmlUi/Core/Context.h>

#include <RmlUi/Core.h>

#include "ElementPainter.h"
#include "ElementParts.h"
#include "EventDispatcher.h"
#include "FocusNavigation.h"
#include "LayoutEngine.h"
#include "PaintOrder.h"
#include "PluginRegistry.h"
#include "RmlParser.h"

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// Marks the element and then its whole subtree, depth first.
void mark_values_dirty(Element* element, const std::function<void(Element*)>& mark) {
  mark(element);
  for (int i = 0; i < element->GetNumChildren(true); ++i) mark_values_dirty(element->GetChild(i), mark);
}

// The element and its ancestors, element first.
ElementList chain_of(Element* element) {
  ElementList chain;
  for (; element; element = element->GetParentNode()) chain.push_back(element);
  return chain;
}

bool in(const ElementList& list, const Element* e) { return std::find(list.begin(), list.end(), e) != list.end(); }

}  // namespace

Context::Context(const String& name, RenderInterface* render_interface)
    : name_(name), render_interface_(render_interface), root_(new Element("#root")) {
  root_->SetProperty(PropertyId::Display, Property(Style::Display::Block, Unit::KEYWORD));
  // Documents inherit from the root; its values never change after this.
  root_->UpdateComputedValues();
  // Update walks start at the documents and never visit the root, so flags left set here would
  // stay set.
  root_->style_flags_ = 0;
  // The root holds the focus when nothing else does, which gives key events a target from the
  // start.
  focus_ = root_.get();
}

// Unloads while the members are still alive, because each removal runs handlers and comes back
// into OnElementDetach, which uses the lists.
Context::~Context() { UnloadAllDocuments(); }

void Context::SetDimensions(Vector2i dimensions) {
  // An unchanged size causes neither a new layout nor Resize events.
  if (dimensions == dimensions_) return;
  dimensions_ = dimensions;
  root_->SetBox(Box(Vector2f(float(dimensions.x), float(dimensions.y))));
  for (ElementDocument* document : documents_) {
    document->DirtyLayout();
    document->DispatchEvent(EventId::Resize, {});
  }
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
  if (ratio == dp_ratio_) return;
  dp_ratio_ = ratio;
  // Every dp length changes.
  for (ElementDocument* document : documents_)
    mark_values_dirty(document, [](Element* e) { e->MarkStyleDirty(Element::kValuesDirty); });
}

// The passes build on one another: styles first, then layout from those styles, then scroll
// offsets, then scrollbars for the new offsets, and last the hover test against the final
// geometry.
bool Context::Update() {
  UnloadMarkedDocuments();
  // By index: an element's update or an event handler may take documents out of the list.
  for (size_t i = 0; i < documents_.size(); ++i)
    if (documents_[i]->IsVisible()) UpdateElements(documents_[i]);
  // Hidden documents get this call too, unlike the style, layout and scrollbar passes.
  for (size_t i = 0; i < documents_.size(); ++i) documents_[i]->UpdateDocument();
  const Vector2f viewport(float(dimensions_.x), float(dimensions_.y));
  for (size_t i = 0; i < documents_.size(); ++i)
    if (documents_[i]->IsVisible()) LayoutEngine::UpdateLayout(documents_[i], viewport);
  // Smooth scrolling covers a fixed share of the remaining distance per update.
  for (size_t i = 0; i < smooth_scrolls_.size();) {
    Element* e = smooth_scrolls_[i];
    // An element that reached its target had its flag cleared in the previous update and leaves
    // the list now. The index stays put because the next entry moves into this slot.
    if (!e->smooth_scrolling_) {
      smooth_scrolls_.erase(smooth_scrolls_.begin() + ptrdiff_t(i));
      continue;
    }
    // From 0 towards 100 the offsets run 35, 57.75, 72.54 and so on. The share alone would only
    // approach the target, so once both axes are within half a pixel the offset snaps to it.
    Vector2f next = e->scroll_offset_ + (e->scroll_target_ - e->scroll_offset_) * 0.35f;
    if (std::abs(next.x - e->scroll_target_.x) < 0.5f && std::abs(next.y - e->scroll_target_.y) < 0.5f)
      next = e->scroll_target_;
    e->scroll_offset_ = next;
    e->smooth_scrolling_ = next != e->scroll_target_;
    ++i;
  }
  for (size_t i = 0; i < documents_.size(); ++i)
    if (documents_[i]->IsVisible()) LayoutEngine::UpdateScrollbars(documents_[i]);
  // Layout and scrolling can move another element under a mouse that stands still.
  if (mouse_inside_) UpdateHoverChain(0);
  return true;
}

bool Context::Render() {
  for (size_t i = 0; i < documents_.size(); ++i)
    if (documents_[i]->IsVisible()) ElementPainter::RenderDocument(documents_[i], render_interface_, dimensions_);
  return true;
}

// An element listed twice would take two steps per update, so a repeated request changes nothing.
void Context::AddSmoothScroll(Element* element) {
  if (std::find(smooth_scrolls_.begin(), smooth_scrolls_.end(), element) == smooth_scrolls_.end())
    smooth_scrolls_.push_back(element);
}

void Context::UpdateElements(Element* element) {
  element->OnUpdate();
  // By index: an update may add or remove the element's own parts.
  for (size_t i = 0; i < element->children_.size(); ++i) UpdateElements(element->children_[i].get());
}

// Makes an empty document that joins the tree without a Load event. The raw pointer stays valid
// after the move because the root then owns the element; when the cast fails, the element is
// destroyed on return.
ElementDocument* Context::CreateDocument(const String& instancer_name) {
  ElementPtr element = Factory::InstanceElement(nullptr, instancer_name, "body", {});
  auto* document = dynamic_cast<ElementDocument*>(element.get());
  if (!document) {
    Log::Message(Log::LT_ERROR, "Instancer '%s' did not make a document.", instancer_name.c_str());
    return nullptr;
  }
  document->context_ = this;
  root_->AppendChild(std::move(element));
  documents_.push_back(document);
  PluginRegistry::NotifyDocumentLoad(document);
  return document;
}

// Plugins hear of the opening before the text is parsed, so they also hear of documents that then
// fail. A failure returns null before anything has joined the tree.
ElementDocument* Context::LoadDocumentFromMemory(const String& document_rml, const String& source_url) {
  PluginRegistry::NotifyDocumentOpen(this, source_url);
  ParsedDocument parsed;
  if (!ParseRmlDocument(document_rml, parsed)) {
    Log::Message(Log::LT_ERROR, "Failed to parse document '%s'.", source_url.c_str());
    return nullptr;
  }
  ElementPtr element = Factory::InstanceElement(nullptr, "body", "body", parsed.body.attributes);
  auto* document = dynamic_cast<ElementDocument*>(element.get());
  if (!document) return nullptr;
  document->context_ = this;
  parsed.header.source = source_url;
  // The header is handled before the body's children exist, and the document joins the tree before
  // they are made.
  document->ProcessHeader(&parsed.header);
  root_->AppendChild(std::move(element));
  documents_.push_back(document);
  InstanceRmlNodes(document, parsed.body.children);
  PluginRegistry::NotifyDocumentLoad(document);
  // Comes last, so handlers find the body complete and the plugins already told.
  document->DispatchEvent(EventId::Load, {});
  return document;
}

// A null pointer or a document of another context is not in the list and is ignored.
void Context::UnloadDocument(ElementDocument* document) {
  // Leaving the tree takes the document out of the context (OnElementDetach).
  if (std::find(documents_.begin(), documents_.end(), document) != documents_.end()) root_->RemoveChild(document);
}

// Ends because every unload takes its document out of the list; the topmost goes first.
void Context::UnloadAllDocuments() {
  while (!documents_.empty()) UnloadDocument(documents_.back());
}

void Context::UnloadMarkedDocuments() {
  // The entry is popped before unloading, since Unload handlers may queue more documents. The loop
  // then picks those up in the same pass.
  while (!unload_queue_.empty()) {
    ElementDocument* document = unload_queue_.back();
    unload_queue_.pop_back();
    UnloadDocument(document);
  }
}

// Negative and too large indices give null.
ElementDocument* Context::GetDocument(int index) const {
  return index >= 0 && size_t(index) < documents_.size() ? documents_[size_t(index)] : nullptr;
}

ElementDocument* Context::GetDocument(const String& id) const {
  for (ElementDocument* document : documents_)
    if (document->GetId() == id) return document;
  return nullptr;
}

// Searches from the top of the stack; a hidden modal document does not count.
const ElementDocument* Context::TopModalDocument() const {
  for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
    if ((*it)->IsModal() && (*it)->IsVisible()) return *it;
  return nullptr;
}

// ---- hit testing --------------------------------------------------------------------------------

// Whether the children of a shown element can be hit at `point`: not outside an overflow clip.
static bool children_reachable(Element* element, Vector2f point) {
  const Style::ComputedValues& values = element->GetComputedValues();
  // A clip on either axis makes the test below apply to both.
  if (values.overflow_x() == Style::Overflow::Visible && values.overflow_y() == Style::Overflow::Visible) return true;
  Vector2f local = point;
  // The projected point is compared with the padding box, whose right and bottom edges are
  // exclusive: from x 10 with width 100, x 10 is inside and x 110 is not. A point that cannot be
  // projected reaches no child.
  const Vector2f p = element->GetAbsoluteOffset(BoxArea::Padding);
  const Vector2f s = element->GetBox().GetSize(BoxArea::Padding);
  return element->ProjectPoint(local) && local.x >= p.x && local.y >= p.y && local.x < p.x + s.x && local.y < p.y + s.y;
}

static bool shown(Element* element) {
  return element->GetTagName() != "#text" && element->GetComputedValues().display() != Style::Display::None;
}

// The raised boxes that `point` can reach, in tree order (the order they are painted in).
static void collect_raised(Element* element, Vector2f point, Vector<Element*>& out) {
  // Stops at hidden or clipped parents, so raised boxes below them are not gathered through this
  // branch.
  if (!shown(element) || !children_reachable(element, point)) return;
  VisitRaisedChildren(element, [&](Element* child) { out.push_back(child); });
  // Raised children were handed over above; the descent goes only through the others.
  for (int i = 0; i < element->GetNumChildren(true); ++i)
    if (Element* child = element->GetChild(i); !IsRaised(child)) collect_raised(child, point, out);
}

// The topmost element under `point`: children in reverse paint order, then the element itself;
// content clipped by overflow cannot be hit outside its clip. Raised boxes are left out.
static Element* hit(Element* element, Vector2f point, const Element* ignore) {
  // An ignored or undisplayed element takes its whole subtree out of the test.
  if (element == ignore || !shown(element)) return nullptr;
  const Style::ComputedValues& values = element->GetComputedValues();
  if (children_reachable(element, point)) {
    Element* found = nullptr;
    // The callback returns true on the first hit. Each call overwrites found, so the walk has to
    // end there for the hit to survive.
    VisitChildrenInPaintOrder(element, true, [&](Element* child) {
      found = hit(child, point, ignore);
      return found != nullptr;
    });
    if (found) return found;
  }
  // Checked after the children, so a child can be hit although its parent is invisible or takes no
  // pointer events.
  if (values.visibility() != Style::Visibility::Visible || values.pointer_events() == Style::PointerEvents::None)
    return nullptr;
  return element->IsPointWithinElement(point) ? element : nullptr;
}

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore_element) const {
  const ElementDocument* modal = TopModalDocument();
  // Documents are tried from the top down, and within each one the raised boxes come before the
  // normal flow.
  for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
    if (!(*it)->IsVisible()) continue;
    Vector<Element*> raised;
    collect_raised(*it, point, raised);
    for (auto r = raised.rbegin(); r != raised.rend(); ++r)
      if (Element* found = hit(*r, point, ignore_element)) return found;
    if (Element* found = hit(*it, point, ignore_element)) return found;
    // The topmost modal document shields those beneath it, while documents stacked above it can
    // still be hit.
    if (*it == modal) return nullptr;
  }
  return nullptr;
}

// ---- focus --------------------------------------------------------------------------------------

bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
  // Focus moves to the root rather than to nothing, so null is refused.
  if (!new_focus) return false;
  const ElementDocument* modal = TopModalDocument();
  // While a modal document is shown, only its own elements and the root may take the focus.
  if (modal && new_focus != root_.get() && new_focus->GetOwnerDocument() != modal) return false;
  // Focusing the same element again can change how the focus is shown, but sends no events.
  if (new_focus == focus_) {
    new_focus->SetPseudoClass("focus-visible", focus_visible);
    return true;
  }
  // Both chains are taken before anything changes. Moving from one button to its sibling sends
  // Blur to the first and Focus to the second, and nothing to the ancestors they share.
  const ElementList old_chain = chain_of(focus_);
  const ElementList new_chain = chain_of(new_focus);
  Element* old_focus = focus_;
  // Set before the events, so handlers already see the new focus.
  focus_ = new_focus;
  if (old_focus) {
    old_focus->SetPseudoClass("focus", false);
    old_focus->SetPseudoClass("focus-visible", false);
  }
  new_focus->SetPseudoClass("focus", true);
  new_focus->SetPseudoClass("focus-visible", focus_visible);

  // Blur leaves the old chain where it differs from the new one, from the leaf up; focus enters
  // the new chain from the top down.
  Dictionary parameters;
  for (Element* e : old_chain)
    if (!in(new_chain, e)) e->DispatchEvent(EventId::Blur, parameters);
  // When a handler moves the focus on, the remaining Focus events of this change are skipped; the
  // handler's own call has sent its events.
  for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it)
    if (!in(old_chain, *it) && focus_ == new_focus) (*it)->DispatchEvent(EventId::Focus, parameters);
  return true;
}

// Clears every pointer the context holds into a subtree that is leaving. The parent link is still
// in place, which the focus fallback relies on.
void Context::OnElementDetach(Element* element) {
  auto detached = [&](Element* e) { return e && element->Contains(e); };
  // Documents leave the context with their tree, however they are taken out of it.
  Vector<ElementDocument*> leaving;
  for (ElementDocument* document : documents_)
    if (detached(document)) leaving.push_back(document);
  // Taken off the lists before any Unload handler runs, so unloading the same document from a
  // handler finds nothing to do.
  for (ElementDocument* document : leaving) {
    std::erase(documents_, document);
    std::erase(unload_queue_, document);
  }
  for (ElementDocument* document : leaving) {
    document->DispatchEvent(EventId::Unload, {});
    PluginRegistry::NotifyDocumentUnload(document);
  }
  // Follows the Unload handlers, so a focus they put into the leaving tree is dropped as well. The
  // parent inherits the focus without Blur or Focus events.
  if (detached(focus_)) {
    focus_->SetPseudoClass("focus", false);
    focus_->SetPseudoClass("focus-visible", false);
    focus_ = element->GetParentNode() ? element->GetParentNode() : root_.get();
  }
  // The drag ends silently here, with no Dragend event.
  if (detached(drag_)) {
    drag_ = nullptr;
    drag_started_ = false;
  }
  if (detached(drag_clone_)) drag_clone_ = nullptr;
  if (detached(last_click_element_)) last_click_element_ = nullptr;
  std::erase_if(smooth_scrolls_, detached);
  for (ElementList* chain : {&hover_chain_, &active_chain_}) {
    // Ancestors that stay in the tree keep their place and pseudo-class. If a div leaves from the
    // chain span, div, body, root, then body and root remain.
    ElementList kept;
    for (Element* e : *chain) {
      if (detached(e)) {
        e->SetPseudoClass(chain == &hover_chain_ ? "hover" : "active", false);
      } else {
        kept.push_back(e);
      }
    }
    *chain = std::move(kept);
  }
  // The chains run leaf first, so the front is the nearest surviving ancestor.
  hover_ = hover_chain_.empty() ? nullptr : hover_chain_.front();
  active_ = active_chain_.empty() ? nullptr : active_chain_.front();
  for (ElementDocument* document : documents_)
    if (detached(document->last_focus_)) document->last_focus_ = nullptr;
  // Cleared last, so Unload handlers and plugins still find the document's context.
  for (ElementDocument* document : leaving) document->context_ = nullptr;
}

// ---- input --------------------------------------------------------------------------------------

void Context::GenerateMouseEventParameters(Dictionary& parameters, int button_index) const {
  parameters["mouse_x"] = mouse_position_.x;
  parameters["mouse_y"] = mouse_position_.y;
  // Moves and hover changes pass -1 and carry no button parameter.
  if (button_index >= 0) parameters["button"] = button_index;
}

void Context::GenerateKeyModifierParameters(Dictionary& parameters, int mods) const {
  parameters["ctrl_key"] = (mods & Input::KM_CTRL) != 0;
  parameters["shift_key"] = (mods & Input::KM_SHIFT) != 0;
  parameters["alt_key"] = (mods & Input::KM_ALT) != 0;
  parameters["meta_key"] = (mods & Input::KM_META) != 0;
  parameters["caps_lock_key"] = (mods & Input::KM_CAPSLOCK) != 0;
  parameters["num_lock_key"] = (mods & Input::KM_NUMLOCK) != 0;
  parameters["scroll_lock_key"] = (mods & Input::KM_SCROLLLOCK) != 0;
}

// Finds the element under the mouse and sends events for the difference between the old and new
// ancestor chains.
void Context::UpdateHoverChain(int mods) {
  Element* new_hover =
      mouse_inside_ ? GetElementAtPoint(Vector2f(float(mouse_position_.x), float(mouse_position_.y))) : nullptr;
  // The cursor follows the element under the mouse ("" is the default cursor).
  const String cursor = new_hover ? new_hover->GetComputedValues().cursor() : String();
  // Precedes the early return because the cursor style can change while the same element stays
  // hovered. The platform is called only when the name differs.
  if (cursor != cursor_) {
    cursor_ = cursor;
    GetSystemInterface()->SetMouseCursor(cursor_);
  }
  if (new_hover == hover_) return;
  // The loops run over these copies, since a handler that removes elements rewrites hover_chain_.
  const ElementList old_chain = hover_chain_;
  const ElementList new_chain = chain_of(new_hover);
  hover_ = new_hover;
  hover_chain_ = new_chain;
  Dictionary parameters;
  GenerateMouseEventParameters(parameters, -1);
  GenerateKeyModifierParameters(parameters, mods);
  // Elements are left from the leaf up and then entered from the top down. With no element under
  // the mouse the new chain is empty, so every old one gets Mouseout.
  for (Element* e : old_chain)
    if (!in(new_chain, e)) {
      e->SetPseudoClass("hover", false);
      e->DispatchEvent(EventId::Mouseout, parameters);
    }
  for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it)
    if (!in(old_chain, *it)) {
      (*it)->SetPseudoClass("hover", true);
      (*it)->DispatchEvent(EventId::Mouseover, parameters);
    }
}

// The focused element receives the key, or the root without one. DispatchEvent's result is passed
// back, so the caller learns whether the event was left for it.
bool Context::ProcessKeyDown(Input::KeyIdentifier key_identifier, int mods) {
  Dictionary parameters;
  GenerateKeyModifierParameters(parameters, mods);
  parameters["key_identifier"] = static_cast<int>(key_identifier);
  Element* target = focus_ ? focus_ : root_.get();
  return target->DispatchEvent(EventId::Keydown, parameters);
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key_identifier, int mods) {
  Dictionary parameters;
  GenerateKeyModifierParameters(parameters, mods);
  parameters["key_identifier"] = static_cast<int>(key_identifier);
  Element* target = focus_ ? focus_ : root_.get();
  return target->DispatchEvent(EventId::Keyup, parameters);
}

bool Context::ProcessTextInput(Character character) {
  String text;
  // The code point is encoded as UTF-8, so the event carries text of one to four bytes; U+20AC
  // becomes three.
  StringUtilities::AppendUtf8(text, static_cast<char32_t>(character));
  return ProcessTextInput(text);
}

bool Context::ProcessTextInput(const String& string) {
  Dictionary parameters;
  parameters["text"] = string;
  Element* target = focus_ ? focus_ : root_.get();
  return target->DispatchEvent(EventId::Textinput, parameters);
}

bool Context::ProcessMouseMove(int x, int y, int mods) {
  mouse_position_ = {x, y};
  mouse_inside_ = true;
  // Hover changes come first, so Mousemove below goes to the element now under the mouse.
  UpdateHoverChain(mods);
  Dictionary parameters;
  GenerateMouseEventParameters(parameters, -1);
  GenerateKeyModifierParameters(parameters, mods);
  if (drag_) {
    // Drag events go to the dragged element wherever the mouse is.
    if (!drag_started_) {
      // A press only arms the drag; the first move after it starts it, whatever the distance.
      drag_started_ = true;
      if (drag_->GetComputedValues().drag() == Style::Drag::Clone) StartDragClone();
      drag_->DispatchEvent(EventId::Dragstart, parameters);
    }
    if (drag_clone_) {
      // Placed from the total travel since the press, so rounding does not build up. With origin
      // 40, a press at x 100 and the mouse at 130, left becomes 70.
      const Vector2f moved(float(x - drag_start_mouse_.x), float(y - drag_start_mouse_.y));
      drag_clone_->SetProperty(PropertyId::Left, Property(drag_clone_origin_.x + moved.x, Unit::PX));
      drag_clone_->SetProperty(PropertyId::Top, Property(drag_clone_origin_.y + moved.y, Unit::PX));
    }
    // Asked again because a Dragstart handler may have removed the dragged element.
    if (drag_) drag_->DispatchEvent(EventId::Drag, parameters);
  }
  if (hover_) hover_->DispatchEvent(EventId::Mousemove, parameters);
  // True tells the caller that the mouse is over nothing of the toolkit's and that no press is
  // held.
  return !IsMouseInteracting();
}

bool Context::ProcessMouseButtonDown(int button_index, int mods) {
  Dictionary parameters;
  GenerateMouseEventParameters(parameters, button_index);
  GenerateKeyModifierParameters(parameters, mods);
  // Other buttons send only Mousedown; focus, active state and dragging belong to button 0.
  if (button_index != 0) {
    return hover_ ? hover_->DispatchEvent(EventId::Mousedown, parameters) : true;
  }
  // Remembered until release, where a click needs the same element under the mouse. With nothing
  // hovered the chain is empty.
  active_ = hover_;
  active_chain_ = chain_of(active_);
  for (Element* e : active_chain_) e->SetPseudoClass("active", true);

  // The focus goes to the nearest element under the mouse that is a tab stop or a form control; a
  // press on a control's part (or what the part holds) counts for the control. A press elsewhere
  // leaves only the document focused.
  Element* pressed = hover_ ? GetPartOwner(hover_) : nullptr;
  bool focused = false;
  // When an element refuses the focus, the search goes on with its parent, stopping short of the
  // root.
  for (Element* e = pressed; e && e != root_.get() && !focused; e = e->GetParentNode())
    if (IsTabStop(e) || dynamic_cast<ElementFormControl*>(e)) focused = e->Focus();
  if (!focused && pressed && pressed->GetOwnerDocument()) pressed->GetOwnerDocument()->Focus();

  bool propagated = true;
  // Sent after the focus change, so a handler that sets its own focus has the last word.
  if (hover_) propagated = hover_->DispatchEvent(EventId::Mousedown, parameters);
  // The nearest element with a drag setting decides. Block ends the search without a drag, which
  // shields a part inside a draggable parent.
  for (Element* e = hover_; e; e = e->GetParentNode()) {
    if (e->GetComputedValues().drag() != Style::Drag::None) {
      if (e->GetComputedValues().drag() != Style::Drag::Block) {
        drag_ = e;
        drag_started_ = false;
        drag_start_mouse_ = mouse_position_;
      }
      break;
    }
  }
  return propagated && !IsMouseInteracting();
}

bool Context::ProcessMouseButtonUp(int button_index, int mods) {
  Dictionary parameters;
  GenerateMouseEventParameters(parameters, button_index);
  GenerateKeyModifierParameters(parameters, mods);
  bool propagated = true;
  // Mouseup goes out for every button; what follows is for button 0 alone.
  if (hover_) propagated = hover_->DispatchEvent(EventId::Mouseup, parameters);
  if (button_index != 0) return propagated;

  // Pressing one element and releasing over another gives no click.
  if (hover_ && active_ && active_ == hover_) {
    hover_->DispatchEvent(EventId::Click, parameters);
    const double now = GetSystemInterface()->GetElapsedTime();
    // Hover is read again because the Click handler may have removed the element. For clicks on
    // one element at 0, 0.3 and 0.5 seconds, the second also sends Dblclick and clears the memory,
    // so the third starts a new pair.
    if (hover_ && hover_ == last_click_element_ && now - last_click_time_ < 0.5) {
      hover_->DispatchEvent(EventId::Dblclick, parameters);
      last_click_element_ = nullptr;
    } else {
      last_click_element_ = hover_;
      last_click_time_ = now;
    }
  }
  for (Element* e : active_chain_) e->SetPseudoClass("active", false);
  active_chain_.clear();
  active_ = nullptr;
  if (drag_) {
    // The drag state is reset before Dragend, so handlers see no drag in progress. A press without
    // a move never started one and sends no event.
    Element* dragged = drag_;
    const bool started = drag_started_;
    drag_ = nullptr;
    drag_started_ = false;
    if (started) dragged->DispatchEvent(EventId::Dragend, parameters);
  }
  // Also when the dragged element went away during the drag.
  EndDragClone();
  return propagated && !IsMouseInteracting();
}

void Context::StartDragClone() {
  ElementDocument* document = drag_->GetOwnerDocument();
  // Without a document there is no clone, but the drag itself goes on.
  if (!document) return;
  ElementPtr copy = document->CreateElement(drag_->GetTagName());
  // The id is left out so that the copy does not double the original's.
  for (const auto& [name, value] : drag_->GetAttributes())
    if (name != "id") copy->SetAttribute(name, value.Get<String>());
  copy->SetInnerRML(drag_->GetInnerRML());
  // Where the element is, at its size, above the document's flow, and never under the mouse.
  drag_clone_origin_ = drag_->GetAbsoluteOffset(BoxArea::Border) - document->GetAbsoluteOffset(BoxArea::Padding);
  // The border box size goes with the border-box sizing set below. Content of 100 with 5 of
  // padding on each side measures 110, and the copy stays 110 instead of growing to 120.
  const Vector2f size = drag_->GetBox().GetSize(BoxArea::Border);
  copy->SetProperty("position", "absolute");
  copy->SetProperty("box-sizing", "border-box");
  copy->SetProperty("pointer-events", "none");
  copy->SetProperty(PropertyId::Left, Property(drag_clone_origin_.x, Unit::PX));
  copy->SetProperty(PropertyId::Top, Property(drag_clone_origin_.y, Unit::PX));
  copy->SetProperty(PropertyId::Width, Property(size.x, Unit::PX));
  copy->SetProperty(PropertyId::Height, Property(size.y, Unit::PX));
  // The document owns the clone; the context keeps a plain pointer that OnElementDetach clears if
  // the clone leaves early.
  drag_clone_ = document->AppendChild(std::move(copy));
}

void Context::EndDragClone() {
  if (!drag_clone_) return;
  Element* clone = drag_clone_;
  // Forgotten before the removal, which comes back into OnElementDetach.
  drag_clone_ = nullptr;
  if (Element* parent = clone->GetParentNode()) parent->RemoveChild(clone);
}

bool Context::ProcessMouseWheel(float wheel_delta, int mods) { return ProcessMouseWheel(Vector2f(0.f, wheel_delta), mods); }

bool Context::ProcessMouseWheel(Vector2f wheel_delta, int mods) {
  if (!hover_) return true;
  Dictionary parameters;
  GenerateKeyModifierParameters(parameters, mods);
  parameters["wheel_delta_x"] = wheel_delta.x;
  parameters["wheel_delta_y"] = wheel_delta.y;
  // A handler that stops the event also prevents the scrolling below.
  if (!hover_->DispatchEvent(EventId::Mousescroll, parameters)) return false;
  // Unhandled: the nearest element that can scroll that way moves by a few lines per notch.
  for (Element* e = hover_; e; e = e->GetParentNode()) {
    const Style::ComputedValues& v = e->GetComputedValues();
    // With a line height of 20, one notch moves 60 pixels.
    const float step = 3.f * v.line_height();
    bool moved = false;
    auto scrollable = [](Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; };
    if (wheel_delta.y != 0.f && scrollable(v.overflow_y())) {
      // The offset is compared before and after, because at the end of its range it stays the
      // same. The wheel then passes to the next ancestor that can scroll.
      const float before = e->GetScrollTop();
      e->SetScrollTop(before + wheel_delta.y * step);
      moved |= e->GetScrollTop() != before;
    }
    if (wheel_delta.x != 0.f && scrollable(v.overflow_x())) {
      const float before = e->GetScrollLeft();
      e->SetScrollLeft(before + wheel_delta.x * step);
      moved |= e->GetScrollLeft() != before;
    }
    if (moved) {
      // Scrollbars and hover are refreshed at once, since the content has moved under a still
      // mouse.
      if (ElementDocument* document = e->GetOwnerDocument()) LayoutEngine::UpdateScrollbars(document);
      UpdateHoverChain(mods);
      return false;
    }
  }
  return true;
}

bool Context::ProcessMouseLeave() {
  // With the flag off the hover test finds nothing, so the whole chain gets Mouseout and the
  // cursor returns to its default. Later updates skip the test until the mouse moves again.
  mouse_inside_ = false;
  UpdateHoverChain(0);
  return true;
}

bool Context::IsMouseInteracting() const {
  // The root alone does not count, being no document's content. A held press does count, even
  // after the mouse has left the element.
  return (hover_ && hover_ != root_.get()) || (active_ && active_ != root_.get());
}

}  // namespace Rml

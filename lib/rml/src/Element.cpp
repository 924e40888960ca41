/*
 * Implements the node of the document tree, which owns its children and keeps attributes, classes,
 * local properties, listeners and its box. Tree changes pass through SetParent, which renews the
 * owner document and marks style and layout dirty. Attribute changes pass through
 * OnAttributeChange, which turns them into ids, classes, properties or listeners and reports them
 * to the selectors. Style is worked out late: setters only mark it dirty, and GetProperty and
 * GetComputedValues call EnsureStyle before they read. Events are handed to EventDispatcher with
 * the defaults from the event type table.
 */
#include <RmlUi/Core/Element.h>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementInstancer.h>
#include <RmlUi/Core/EventListener.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheet.h>
#include <RmlUi/Core/StyleSheetSpecification.h>
#include <RmlUi/Core/Transform.h>

#include "ElementPainter.h"
#include "EventDispatcher.h"
#include "EventTypeTable.h"
#include "NameTable.h"
#include "PluginRegistry.h"
#include "RmlParser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Rml {

// This is the deleter behind ElementPtr. An element with an instancer goes back to that instancer,
// which decides how to free it; one without is deleted here.
void ElementReleaser::operator()(Element* element) const {
  if (!element) return;
  if (element->instancer_)
    element->instancer_->ReleaseElement(element);
  else
    delete element;
}

// The tag is stored in lower case, which GetElementsByTagName relies on when it compares. The
// other two initialisers read tag_, so it has to be declared before them in the class.
Element::Element(const String& tag)
    : tag_(StringUtilities::ToLower(tag)), tag_name_(InternName(tag_)), text_node_(tag_ == "#text") {}

// The plugins and the dispatcher are told first, while children and listeners are still in place.
Element::~Element() {
  PluginRegistry::NotifyElementDestroy(this);
  EventDispatcher::OnElementDestroyed(this);
  while (!children_.empty()) {
    // The link is cut before the child is destroyed, so the child's destructor cannot climb into a
    // parent that is half gone.
    children_.back()->parent_ = nullptr;
    children_.pop_back();
  }
  // The list is moved out first, so a listener that calls RemoveEventListener from OnDetach finds
  // nothing and cannot disturb the loop.
  const Vector<Listener> listeners = std::move(listeners_);
  for (const Listener& l : listeners) l.listener->OnDetach(this);
}

// ---- tree ---------------------------------------------------------------------------------------

ElementDocument* Element::GetOwnerDocument() const { return owner_document_; }

// A detached element has no owner document and therefore no context, so callers must expect null.
Context* Element::GetContext() const { return owner_document_ ? owner_document_->GetContext() : nullptr; }

// Non-DOM children sit at the end of children_, behind the DOM children. With five entries of
// which two are non-DOM, the default count is 3 and the full count is 5.
int Element::GetNumChildren(bool include_non_dom_elements) const {
  return static_cast<int>(children_.size()) - (include_non_dom_elements ? 0 : num_non_dom_children_);
}

// The index runs over the non-DOM children too. With three DOM and two non-DOM children, index 3
// gives the first non-DOM child, and 5 or -1 gives null.
Element* Element::GetChild(int index) const {
  return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)].get() : nullptr;
}

Element* Element::GetFirstChild() const { return GetNumChildren() > 0 ? children_.front().get() : nullptr; }
Element* Element::GetLastChild() const { return GetNumChildren() > 0 ? children_[size_t(GetNumChildren() - 1)].get() : nullptr; }

// Siblings are found by a scan of the parent's DOM children, so the cost grows with their number.
// The last DOM child and a non-DOM child both get null.
Element* Element::GetNextSibling() const {
  if (!parent_) return nullptr;
  const int n = parent_->GetNumChildren();
  for (int i = 0; i + 1 < n; ++i)
    if (parent_->children_[size_t(i)].get() == this) return parent_->children_[size_t(i + 1)].get();
  return nullptr;
}

Element* Element::GetPreviousSibling() const {
  if (!parent_) return nullptr;
  const int n = parent_->GetNumChildren();
  for (int i = 1; i < n; ++i)
    if (parent_->children_[size_t(i)].get() == this) return parent_->children_[size_t(i - 1)].get();
  return nullptr;
}

// The walk stops at a child that is its own owner, so a document nested in the tree keeps its
// elements.
void Element::SetOwnerDocumentRecursive(ElementDocument* document) {
  owner_document_ = document;
  for (const ElementPtr& child : children_)
    if (child->owner_document_ != child.get()) child->SetOwnerDocumentRecursive(document);
}

// Layout is dirtied on both sides of the change: first while the old parent is still linked, then
// with the new one in place.
void Element::SetParent(Element* parent) {
  DirtyLayout();
  parent_ = parent;
  // A document is its own owner; every other element belongs to its parent's document.
  if (owner_document_ != this) SetOwnerDocumentRecursive(parent ? parent->owner_document_ : nullptr);
  MarkSubtreeDefinitionDirty();
  DirtyLayout();
}

// An element without a parent has depth 1.
int Element::GetTreeDepth() const {
  int depth = 1;
  for (const Element* above = parent_; above != nullptr; above = above->parent_) ++depth;
  return depth;
}

// The whole incoming subtree must fit under this element. If the limit were 10 and this element
// stood at depth 3, there would be room for 7 levels, and a subtree of 8 would be refused.
bool Element::CanAppendChild(const Element& element) const {
  // The subtree is walked with a stack of its own: it may have been built deep while detached.
  const int room = MaxTreeDepth - GetTreeDepth();
  // A leaf needs a single level, so the common case avoids allocating the stack.
  if (element.children_.empty()) return room >= 1;
  std::vector<std::pair<const Element*, int>> pending = {{&element, 1}};
  while (!pending.empty()) {
    // The entry is copied out, since pop_back would leave a reference dangling.
    const auto [next, level] = pending.back();
    pending.pop_back();
    if (level > room) return false;
    for (const ElementPtr& child : next->children_) pending.emplace_back(child.get(), level + 1);
  }
  return true;
}

// Ownership passes in with the call, so an element that is refused is destroyed on return and the
// caller gets null. The hooks run after SetParent and see the child fully linked.
Element* Element::AppendChild(ElementPtr element, bool dom_element) {
  if (!element || (dom_element && !CanAppendChild(*element))) return nullptr;
  Element* child = element.get();
  if (dom_element) {
    // DOM children go in front of the non-DOM tail. With three DOM and two non-DOM children the
    // new one lands at index 3.
    children_.insert(children_.end() - num_non_dom_children_, std::move(element));
  } else {
    children_.push_back(std::move(element));
    ++num_non_dom_children_;
  }
  child->SetParent(this);
  OnChildListChange();
  OnChildAdd(child);
  return child;
}

// When adjacent_element is null, not a child of this element or a non-DOM child, the new element
// is appended instead.
Element* Element::InsertBefore(ElementPtr element, Element* adjacent_element) {
  if (!element || !CanAppendChild(*element)) return nullptr;
  const int n = GetNumChildren();
  for (int i = 0; i < n; ++i) {
    if (children_[size_t(i)].get() == adjacent_element) {
      Element* child = element.get();
      children_.insert(children_.begin() + i, std::move(element));
      child->SetParent(this);
      OnChildListChange();
      OnChildAdd(child);
      return child;
    }
  }
  return AppendChild(std::move(element));
}

// The caller receives ownership, and dropping the result destroys the element. Null or an element
// that is not a direct child gives null and changes nothing.
ElementPtr Element::RemoveChild(Element* element) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& c) { return c.get() == element; });
  if (it == children_.end()) return nullptr;
  // The context has to hear of this before the unlinking, because GetContext goes through the
  // owner document that SetParent(nullptr) clears.
  if (Context* context = element->GetContext()) context->OnElementDetach(element);
  // The position tells the kind of child, so this test must run before the erase. With three DOM
  // children, positions 0 to 2 are DOM and 3 onwards are not.
  if (it - children_.begin() >= GetNumChildren()) --num_non_dom_children_;
  ElementPtr detached = std::move(*it);
  children_.erase(it);
  detached->SetParent(nullptr);
  OnChildListChange();
  OnChildRemove(detached.get());
  return detached;
}

// The insertion comes first because the replaced element marks the place. Once it was removed,
// InsertBefore would not find it and would append.
ElementPtr Element::ReplaceChild(ElementPtr inserted_element, Element* replaced_element) {
  InsertBefore(std::move(inserted_element), replaced_element);
  return RemoveChild(replaced_element);
}

// The search goes depth first in child order and leaves out this element. An empty id is turned
// away because it would match the first element that has none.
Element* Element::GetElementById(const String& id) {
  if (id.empty()) return nullptr;
  for (const ElementPtr& child : children_) {
    if (child->id_ == id) return child.get();
    if (Element* found = child->GetElementById(id)) return found;
  }
  return nullptr;
}

// Matches are added in document order to whatever the list already holds; it is not cleared.
void Element::GetElementsByTagName(ElementList& elements, const String& tag) {
  const String lower = StringUtilities::ToLower(tag);
  for (const ElementPtr& child : children_) {
    if (child->tag_ == lower) elements.push_back(child.get());
    child->GetElementsByTagName(elements, tag);
  }
}

void Element::GetElementsByClassName(ElementList& elements, const String& class_name) {
  for (const ElementPtr& child : children_) {
    if (child->IsClassSet(class_name)) elements.push_back(child.get());
    child->GetElementsByClassName(elements, class_name);
  }
}

// An element contains itself, and null is contained nowhere, which Blur uses when nothing has the
// focus.
bool Element::Contains(const Element* element) const {
  for (; element; element = element->parent_)
    if (element == this) return true;
  return false;
}

// The callback must not add or remove children of this element, as the loop walks children_
// directly. Non-DOM children are visited too.
void Element::ForEachChild(const std::function<void(Element*)>& f) const {
  for (const ElementPtr& child : children_) f(child.get());
}

// DOM children are removed from the last one backwards and destroyed, since RemoveChild's result
// is dropped. Non-DOM children stay.
void Element::SetInnerRML(const String& rml) {
  while (GetNumChildren() > 0) RemoveChild(children_[size_t(GetNumChildren() - 1)].get());
  if (!rml.empty()) Factory::InstanceElementText(this, rml);
}

String Element::GetInnerRML() const {
  String out;
  for (int i = 0; i < GetNumChildren(); ++i) SerializeRml(*children_[size_t(i)], out);
  return out;
}

// ---- attributes and classes ---------------------------------------------------------------------

void Element::SetId(const String& id) { SetAttribute("id", id); }

// An equal value returns early, so setting the same attribute repeatedly does not restyle
// anything.
void Element::SetAttributeVariant(const String& name, Variant value) {
  auto it = attributes_.find(name);
  if (it != attributes_.end() && it->second == value) return;
  attributes_[name] = value;
  ElementAttributes changed;
  changed.emplace(name, std::move(value));
  OnAttributeChange(changed);
}

// The pointer leads into attributes_ and must not be kept past the attribute's removal. Writing
// through it bypasses OnAttributeChange, so a new id or class set that way would not take effect.
Variant* Element::GetAttribute(const String& name) {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : &it->second;
}

const Variant* Element::GetAttribute(const String& name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? nullptr : &it->second;
}

void Element::RemoveAttribute(const String& name) {
  auto it = attributes_.find(name);
  if (it == attributes_.end()) return;
  attributes_.erase(it);
  ElementAttributes changed;
  // An empty Variant is the sign for removal that OnAttributeChange tests for.
  changed.emplace(name, Variant());
  OnAttributeChange(changed);
}

// Attributes not named in the argument keep their values. The real changes are collected and
// reported in one call.
void Element::SetAttributes(const ElementAttributes& attributes) {
  ElementAttributes changed;
  for (const auto& [name, value] : attributes) {
    auto it = attributes_.find(name);
    if (it != attributes_.end() && it->second == value) continue;
    attributes_[name] = value;
    changed.emplace(name, value);
  }
  if (!changed.empty()) OnAttributeChange(changed);
}

// The first argument of OnSelectorStateChange tells the kind of selector affected: 0 for a class,
// 1 for a pseudo class, 2 for an attribute and 3 for an id.
void Element::OnAttributeChange(const ElementAttributes& changed) {
  for (const auto& [name, value] : changed) {
    const bool removed = value.GetType() == Variant::NONE;
    if (name == "id") {
      // Only names some selector uses are in the table; an id no rule names changes no match.
      const uint32_t old = FindName(id_);
      id_ = removed ? String() : value.Get<String>();
      // Rules for the old id may stop matching and rules for the new one may start, so both are
      // reported.
      OnSelectorStateChange(3, old);
      OnSelectorStateChange(3, FindName(id_));
    } else if (name == "class") {
      SetClassNames(removed ? String() : value.Get<String>());
    } else if (name == "style") {
      if (removed) continue;
      StringList declarations;
      StringUtilities::ExpandString(declarations, value.Get<String>(), ';');
      // Each declaration stands alone: in "width: 10px; color" the width is applied and "color",
      // having no colon, is logged. The split is at the first colon, so a value may contain
      // further ones.
      for (const String& declaration : declarations) {
        const size_t colon = declaration.find(':');
        if (colon == String::npos ||
            !SetProperty(StringUtilities::StripWhitespace(declaration.substr(0, colon)),
                         StringUtilities::StripWhitespace(declaration.substr(colon + 1))))
          Log::Message(Log::LT_WARNING, "Invalid style declaration '%s' on <%s>.", declaration.c_str(), tag_.c_str());
      }
    } else if (name == "disabled") {
      // The presence of the attribute decides, whatever its value says.
      SetPseudoClass("disabled", !removed);
    } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n' && !removed) {
      // The event name is what follows the "on" prefix, so "onclick" listens for "click".
      if (EventListener* listener = Factory::InstanceEventListener(value.Get<String>(), this))
        AddEventListener(name.substr(2), listener);
    }
    // An attribute selector can name id or class as well, so those changes are reported here under
    // the attribute kind too.
    OnSelectorStateChange(2, FindName(name));
  }
}

void Element::SetClass(const String& class_name, bool activate) {
  const uint32_t id = InternName(class_name);
  auto it = std::find(class_names_.begin(), class_names_.end(), id);
  // There is nothing to do when the class is already in the wanted state, whether present or
  // absent.
  if (activate == (it != class_names_.end())) return;
  if (activate)
    class_names_.push_back(id);
  else
    class_names_.erase(it);
  OnSelectorStateChange(0, id);
}

bool Element::IsClassSet(const String& class_name) const {
  // FindName gives 0 for a name that is not in the table, and a mere question does not add it,
  // unlike InternName.
  const uint32_t id = FindName(class_name);
  return id && std::find(class_names_.begin(), class_names_.end(), id) != class_names_.end();
}

// This replaces the whole set, reporting old and new names alike. Repeats are stored once, so "a b
// a" leaves two classes.
void Element::SetClassNames(const String& class_names) {
  StringList names;
  StringUtilities::ExpandString(names, class_names, ' ');
  // The loop walks a copy, so it stays valid even if class_names_ changes during a notification.
  for (uint32_t old : Vector<uint32_t>(class_names_)) OnSelectorStateChange(0, old);
  class_names_.clear();
  for (const String& name : names) {
    const uint32_t id = InternName(name);
    if (std::find(class_names_.begin(), class_names_.end(), id) == class_names_.end()) class_names_.push_back(id);
    OnSelectorStateChange(0, id);
  }
}

String Element::GetClassNames() const {
  StringList names;
  for (uint32_t id : class_names_) names.push_back(NameText(id));
  String out;
  StringUtilities::JoinString(out, names, ' ');
  return out;
}

void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
  auto it = std::find(pseudo_class_names_.begin(), pseudo_class_names_.end(), pseudo_class);
  if (activate == (it != pseudo_class_names_.end())) return;
  if (activate)
    pseudo_class_names_.push_back(pseudo_class);
  else
    pseudo_class_names_.erase(it);
  // The mask is rebuilt from the names still set. That stays right even if two names share a bit,
  // where clearing a single bit would not.
  pseudo_mask_ = 0;
  for (const String& name : pseudo_class_names_) pseudo_mask_ |= PseudoClassBit(name);
  OnSelectorStateChange(1, PseudoClassBit(pseudo_class));
}

bool Element::IsPseudoClassSet(const String& pseudo_class) const {
  return std::find(pseudo_class_names_.begin(), pseudo_class_names_.end(), pseudo_class) != pseudo_class_names_.end();
}

// ---- style --------------------------------------------------------------------------------------

bool Element::SetProperty(const String& name, const String& value) {
  // A shorthand yields several properties from one declaration, so the parser fills a dictionary
  // and each entry is set by id. If parsing fails, nothing is set.
  PropertyDictionary parsed;
  if (!StyleSheetSpecification::ParsePropertyDeclaration(parsed, name, value)) return false;
  for (const auto& [id, property] : parsed.GetProperties()) SetProperty(id, property);
  return true;
}

// NaN and infinite numbers (a length, an opacity, a translation) mean nothing as a style.
static bool has_finite_numbers(const Property& property) {
  switch (property.value.GetType()) {
    case Variant::FLOAT:
    case Variant::DOUBLE: {
      const double v = property.value.Get<double>(0.0);
      // A double can be finite and still too large for a float: 1e39 is refused because a float
      // ends near 3.4e38.
      return std::isfinite(v) && std::abs(v) <= double(std::numeric_limits<float>::max());
    }
    case Variant::TRANSFORMPTR: {
      const TransformPtr transform = property.value.Get<TransformPtr>();
      if (!transform) return true;
      for (const TransformPrimitive& p : transform->GetPrimitives()) {
        // Primitive types without a case below keep this at true and pass.
        bool finite = true;
        switch (p.type) {
          case TransformPrimitive::TRANSLATEX: finite = std::isfinite(p.translate_x.values[0].number); break;
          case TransformPrimitive::TRANSLATEY: finite = std::isfinite(p.translate_y.values[0].number); break;
          case TransformPrimitive::TRANSLATE2D:
            finite = std::isfinite(p.translate_2d.values[0].number) && std::isfinite(p.translate_2d.values[1].number);
            break;
          case TransformPrimitive::SCALEX: finite = std::isfinite(p.scale_x.values[0]); break;
          case TransformPrimitive::SCALEY: finite = std::isfinite(p.scale_y.values[0]); break;
          case TransformPrimitive::SCALE2D:
            finite = std::isfinite(p.scale_2d.values[0]) && std::isfinite(p.scale_2d.values[1]);
            break;
          case TransformPrimitive::ROTATE2D: finite = std::isfinite(p.rotate_2d.values[0].number); break;
        }
        if (!finite) return false;
      }
      return true;
    }
    default: return true;
  }
}

// Returns false for an unknown property or a number that is not finite. Setting an equal value
// succeeds without marking the style dirty, so repeating it every frame costs no restyle.
bool Element::SetProperty(PropertyId id, const Property& property) {
  if (!StyleSheetSpecification::GetProperty(id) || !has_finite_numbers(property)) return false;
  if (const Property* existing = local_properties_.GetProperty(id); existing && *existing == property) return true;
  local_properties_.SetProperty(id, property);
  MarkStyleDirty(kValuesDirty);
  return true;
}

void Element::RemoveProperty(const String& name) {
  const PropertyId id = StyleSheetSpecification::GetPropertyId(name);
  if (id != PropertyId::Invalid) {
    RemoveProperty(id);
    return;
  }
  // A shorthand removes every property it sets.
  StyleSheetSpecification::GetShorthandUnderlyingProperties(StyleSheetSpecification::GetShorthandId(name))
      .ForEach([this](PropertyId sub_id) { RemoveProperty(sub_id); });
}

// Only the local value goes; a value from the style sheet definition shows through again.
void Element::RemoveProperty(PropertyId id) {
  if (!local_properties_.GetProperty(id)) return;
  local_properties_.RemoveProperty(id);
  MarkStyleDirty(kValuesDirty);
}

const Property* Element::GetProperty(const String& name) { return GetProperty(StyleSheetSpecification::GetPropertyId(name)); }

// The local value wins over the style sheet definition, and an inherited property is then sought
// in the same way on each ancestor before the default applies. A width that is unset here falls to
// its default at once, while a font family may come from a grandparent. Null means the id is
// unknown.
const Property* Element::GetProperty(PropertyId id) {
  const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(id);
  if (!definition) return nullptr;
  // The definition may be out of date until this has run, so it must come before the walk.
  EnsureStyle();
  for (Element* e = this; e; e = e->parent_) {
    if (const Property* p = e->local_properties_.GetProperty(id)) return p;
    if (e->definition_)
      if (const Property* p = e->definition_->GetProperty(id)) return p;
    if (!definition->IsInherited()) break;
  }
  return &definition->GetDefaultValue();
}

// This sees only what was set on the element itself, with no style sheet, inheritance or default.
const Property* Element::GetLocalProperty(const String& name) const {
  return GetLocalProperty(StyleSheetSpecification::GetPropertyId(name));
}

const Property* Element::GetLocalProperty(PropertyId id) const { return local_properties_.GetProperty(id); }

// The reference leads to the element's own storage, which a later style update may rewrite, so
// copy any value that has to last.
const Style::ComputedValues& Element::GetComputedValues() {
  EnsureStyle();
  return computed_;
}

// Without include_ancestors the loop ends after this element. With it, one hidden ancestor is
// enough to return false.
bool Element::IsVisible(bool include_ancestors) {
  for (Element* e = this; e; e = include_ancestors ? e->parent_ : nullptr) {
    const Style::ComputedValues& values = e->GetComputedValues();
    if (values.visibility() != Style::Visibility::Visible || values.display() == Style::Display::None) return false;
  }
  return true;
}

float Element::GetDensityIndependentPixelRatio() const {
  const Context* context = GetContext();
  // Outside a context the ratio is 1, which leaves lengths unscaled.
  return context ? context->GetDensityIndependentPixelRatio() : 1.f;
}

// ---- events and focus ---------------------------------------------------------------------------

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  AddEventListener(GetEventType(event).id, listener, in_capture_phase);
}

// The listener is borrowed and must outlive its entry here. Duplicates are not filtered, so a
// listener added twice has to be removed twice.
void Element::AddEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
  if (!listener) return;
  listeners_.push_back({id, listener, in_capture_phase});
  listener->OnAttach(this);
}

void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
  RemoveEventListener(GetEventType(event).id, listener, in_capture_phase);
}

// Event, listener and phase must all match, and one entry is removed per call.
void Element::RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.listener == listener && l.in_capture_phase == in_capture_phase;
  });
  if (it == listeners_.end()) return;
  // The entry is erased before OnDetach, so the listener may delete itself there without leaving a
  // stale pointer in the list.
  listeners_.erase(it);
  listener->OnDetach(this);
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
  const EventTypeInfo& info = GetEventType(type);
  return EventDispatcher::Dispatch(this, info.id, info.type, parameters, info.interruptible, info.bubbles,
                                   info.default_action_phase);
}

// The caller's interruptible and bubbles replace the defaults of the event type; the default
// action phase still comes from the table.
bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles) {
  const EventTypeInfo& info = GetEventType(type);
  return EventDispatcher::Dispatch(this, info.id, info.type, parameters, interruptible, bubbles,
                                   info.default_action_phase);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
  const EventTypeInfo& info = GetEventType(id);
  return EventDispatcher::Dispatch(this, info.id, info.type, parameters, info.interruptible, info.bubbles,
                                   info.default_action_phase);
}

bool Element::Focus(bool focus_visible) {
  Context* context = GetContext();
  if (!context) return false;
  // The ancestors count as well, so a button inside a panel with display none cannot take the
  // focus.
  if (GetComputedValues().focus() == Style::Focus::None || HasAttribute("disabled") || !IsVisible(true)) return false;
  return context->OnFocusChange(this, focus_visible);
}

void Element::Blur() {
  Context* context = GetContext();
  // Nothing happens unless the focus is on this element or below it.
  if (!context || !Contains(context->GetFocusElement())) return;
  // The focus falls back to the document first. A document skips itself here, since it would only
  // take back the focus it is giving up, and the context's root element is the last resort.
  if (owner_document_ && owner_document_ != this && owner_document_->Focus()) return;
  context->OnFocusChange(context->GetRootElement(), false);
}

void Element::Click() {
  Context* context = GetContext();
  Dictionary parameters;
  // Without a context the click is still dispatched, only with no mouse parameters.
  if (context) context->GenerateMouseEventParameters(parameters, 0);
  DispatchEvent(EventId::Click, parameters);
}

// Returns the focused element if it lies in this subtree, otherwise this element, so the result is
// never null.
Element* Element::GetFocusLeafNode() {
  Context* context = GetContext();
  Element* focus = context ? context->GetFocusElement() : nullptr;
  return focus && Contains(focus) ? focus : this;
}

// ---- geometry -----------------------------------------------------------------------------------

void Element::SetBox(const Box& box) { box_ = box; }

// The offset counts from the padding area of offset_parent, which GetAbsoluteOffset follows later,
// so that pointer has to stay valid until the next call.
void Element::SetOffset(Vector2f offset, Element* offset_parent) {
  relative_offset_ = offset;
  offset_parent_ = offset_parent;
}

Vector2f Element::GetRelativeOffset(BoxArea area) const { return relative_offset_ + box_.GetPosition(area); }

// The position is summed up through the chain of offset parents, with each parent's scrolling
// taken off. If the parent's padding area is at 100, 50 and scrolled by 0, 20, a child at offset
// 10, 5 with a zero box position ends up at 110, 35.
Vector2f Element::GetAbsoluteOffset(BoxArea area) const {
  Vector2f origin;
  if (offset_parent_) origin = offset_parent_->GetAbsoluteOffset(BoxArea::Padding) - offset_parent_->scroll_offset_;
  return origin + relative_offset_ + box_.GetPosition(area);
}


// ---- hooks --------------------------------------------------------------------------------------

void Element::OnChildAdd(Element*) {}
// The hooks do nothing here, so a subclass overrides just what it needs, as the debugger's panel
// does with OnUpdate. When this one runs, the removed child's parent link is already null.
void Element::OnChildRemove(Element*) {}
void Element::ProcessDefaultAction(Event&) {}
void Element::OnUpdate() {}

}  // namespace Rml

#pragma once
// A node of a document: tag, attributes, classes, pseudo-classes, local properties, the style
// computed from the document's style sheet, children, event listeners and its box.
//
// Index: tree | attributes and classes | style | events and focus | geometry | hooks

#include <algorithm>

#include "Box.h"
#include "ComputedValues.h"
#include "Event.h"
#include "ID.h"
#include "PropertyDictionary.h"
#include "PropertyIdSet.h"
#include "Variant.h"

namespace Rml {

class ElementDefinition;
class ElementInstancer;
class StyleSheet;
struct ElementGeometry;

enum class ScrollAlignment { Start, Center, End, Nearest };
enum class ScrollBehavior { Auto, Smooth, Instant };
enum class ScrollParentage { All, Closest };
struct ScrollIntoViewOptions {
  ScrollIntoViewOptions(ScrollAlignment vertical = ScrollAlignment::Start,
                        ScrollAlignment horizontal = ScrollAlignment::Nearest,
                        ScrollBehavior behavior = ScrollBehavior::Instant,
                        ScrollParentage parentage = ScrollParentage::All)
      : vertical(vertical), horizontal(horizontal), behavior(behavior), parentage(parentage) {}
  ScrollAlignment vertical;
  ScrollAlignment horizontal;
  ScrollBehavior behavior;
  ScrollParentage parentage;
};

class Element {
 public:
  explicit Element(const String& tag);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // ---- tree ---------------------------------------------------------------------------------
  const String& GetTagName() const { return tag_; }
  Element* GetParentNode() const { return parent_; }
  // The nearest document at or above this element (null while detached).
  ElementDocument* GetOwnerDocument() const;
  Context* GetContext() const;
  // Non-DOM children (scroll bars, the parts of form controls) come after the DOM children.
  int GetNumChildren(bool include_non_dom_elements = false) const;
  Element* GetChild(int index) const;
  Element* GetFirstChild() const;
  Element* GetLastChild() const;
  Element* GetNextSibling() const;
  Element* GetPreviousSibling() const;
  bool HasChildNodes() const { return GetNumChildren() > 0; }
  // No tree is deeper than this many levels of DOM elements: its updates, layout and drawing
  // recurse once per level. A DOM child that would make it deeper is refused: it is destroyed
  // and null returned. Non-DOM children (a few fixed levels of parts) may still be added below.
  static constexpr int MaxTreeDepth = 512;
  // Levels from the top of this element's tree down to it, the top being level 1.
  int GetTreeDepth() const;
  // Whether `element`'s subtree may become a DOM child of this element.
  bool CanAppendChild(const Element& element) const;
  Element* AppendChild(ElementPtr element, bool dom_element = true);
  // Inserts before `adjacent_element` (a DOM child), or appends when it is not a child.
  Element* InsertBefore(ElementPtr element, Element* adjacent_element);
  // Detaches a child and hands it back; empty when `element` is not a child.
  ElementPtr RemoveChild(Element* element);
  ElementPtr ReplaceChild(ElementPtr inserted_element, Element* replaced_element);
  Element* GetElementById(const String& id);
  void GetElementsByTagName(ElementList& elements, const String& tag);
  void GetElementsByClassName(ElementList& elements, const String& class_name);
  // True when `element` is this element or one of its descendants.
  bool Contains(const Element* element) const;

  // Replaces the children with the parsed markup (tags, text with entities, <br/>).
  void SetInnerRML(const String& rml);
  String GetInnerRML() const;

  // ---- attributes and classes ----------------------------------------------------------------
  const String& GetId() const { return id_; }
  void SetId(const String& id);
  template <typename T> void SetAttribute(const String& name, const T& value) { SetAttributeVariant(name, Variant(value)); }
  void SetAttribute(const String& name, const char* value) { SetAttributeVariant(name, Variant(String(value))); }
  Variant* GetAttribute(const String& name);
  const Variant* GetAttribute(const String& name) const;
  template <typename T> T GetAttribute(const String& name, const T& default_value) const {
    const Variant* v = GetAttribute(name);
    return v ? v->Get<T>(default_value) : default_value;
  }
  bool HasAttribute(const String& name) const { return GetAttribute(name) != nullptr; }
  void RemoveAttribute(const String& name);
  void SetAttributes(const ElementAttributes& attributes);
  const ElementAttributes& GetAttributes() const { return attributes_; }
  int GetNumAttributes() const { return static_cast<int>(attributes_.size()); }

  void SetClass(const String& class_name, bool activate);
  bool IsClassSet(const String& class_name) const;
  // Space-separated.
  void SetClassNames(const String& class_names);
  String GetClassNames() const;

  void SetPseudoClass(const String& pseudo_class, bool activate);
  bool IsPseudoClassSet(const String& pseudo_class) const;
  const StringList& GetActivePseudoClasses() const { return pseudo_class_names_; }

  // ---- style ----------------------------------------------------------------------------------
  // Local ("inline") properties override every style-sheet rule. False, and nothing changes, for
  // an unknown property, a value that does not parse, or numbers that are NaN or infinite.
  bool SetProperty(const String& name, const String& value);
  bool SetProperty(PropertyId id, const Property& property);
  void RemoveProperty(const String& name);
  void RemoveProperty(PropertyId id);
  // The value that applies: local, then style sheet, then inherited or default.
  const Property* GetProperty(const String& name);
  const Property* GetProperty(PropertyId id);
  template <typename T> T GetProperty(const String& name) {
    const Property* p = GetProperty(name);
    return p ? p->Get<T>() : T();
  }
  const Property* GetLocalProperty(const String& name) const;
  const Property* GetLocalProperty(PropertyId id) const;
  const PropertyDictionary& GetLocalStyleProperties() const { return local_properties_; }
  // Brings the style up to date first when anything it depends on changed.
  const Style::ComputedValues& GetComputedValues();
  // Own visibility ("visibility" visible and "display" not none); optionally every ancestor's too.
  bool IsVisible(bool include_ancestors = false);
  float GetDensityIndependentPixelRatio() const;

  // ---- events and focus -----------------------------------------------------------------------
  void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
  void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
  // False when propagation was stopped.
  bool DispatchEvent(const String& type, const Dictionary& parameters);
  bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles = true);
  bool DispatchEvent(EventId id, const Dictionary& parameters);

  // Gives this element the focus; false when it cannot take it ("focus: none", hidden, disabled
  // or not in a context).
  bool Focus(bool focus_visible = false);
  // Moves the focus to the document when this element has it.
  void Blur();
  // A synthetic click.
  void Click();
  // The deepest element of the focus chain below this one.
  Element* GetFocusLeafNode();

  // ---- geometry (placed by layout) ------------------------------------------------------------
  const Box& GetBox() const { return box_; }
  void SetBox(const Box& box);
  // Places the border box at `offset` from the padding box of `offset_parent` (null: from the
  // context's origin); the offset parent's scroll position moves it back.
  void SetOffset(Vector2f offset, Element* offset_parent);
  Element* GetOffsetParent() const { return offset_parent_; }
  Vector2f GetRelativeOffset(BoxArea area = BoxArea::Content) const;
  Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content) const;
  float GetAbsoluteLeft() const { return GetAbsoluteOffset(BoxArea::Border).x; }
  float GetAbsoluteTop() const { return GetAbsoluteOffset(BoxArea::Border).y; }
  float GetOffsetLeft() const { return relative_offset_.x; }
  float GetOffsetTop() const { return relative_offset_.y; }
  float GetOffsetWidth() const { return box_.GetSize(BoxArea::Border).x; }
  float GetOffsetHeight() const { return box_.GetSize(BoxArea::Border).y; }
  float GetClientLeft() const { return box_.GetPosition(BoxArea::Padding).x; }
  float GetClientTop() const { return box_.GetPosition(BoxArea::Padding).y; }
  float GetClientWidth() const { return box_.GetSize(BoxArea::Padding).x; }
  float GetClientHeight() const { return box_.GetSize(BoxArea::Padding).y; }
  float GetScrollLeft() const { return scroll_offset_.x; }
  float GetScrollTop() const { return scroll_offset_.y; }
  // Clamped to the scrollable range once laid out; NaN is ignored.
  void SetScrollLeft(float left);
  void SetScrollTop(float top);
  // The extent of the content (at least the client size).
  float GetScrollWidth() const { return std::max(scroll_size_.x, GetClientWidth()); }
  float GetScrollHeight() const { return std::max(scroll_size_.y, GetClientHeight()); }
  // Scrolls every scrolling ancestor (or the closest) so this element comes into view; smooth
  // scrolling moves a part of the way on each context update.
  void ScrollIntoView(ScrollIntoViewOptions options);
  void ScrollIntoView(bool align_with_top = true);
  // True when `point` (context pixels) lies in the border box, through any transforms.
  virtual bool IsPointWithinElement(Vector2f point);
  // Context pixels to the element's own untransformed space; false when a transform is singular.
  bool ProjectPoint(Vector2f& point) const;
  // The layout is made again at the next update.
  void DirtyLayout();
  // The element's triangles are built again before the next render.
  void DirtyGeometry();
  // Replaced elements (images) report their natural size; `ratio` is width / height (0: none).
  virtual bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio);

  // ---- hooks for derived elements -------------------------------------------------------------
 protected:
  // Derived elements call this first: it applies "id", "class", "style", "disabled" (the
  // :disabled pseudo-class) and "on..." event attributes.
  virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
  virtual void OnChildAdd(Element* child);
  virtual void OnChildRemove(Element* child);
  // The element's own reaction to an event after its listeners ran (unless it was stopped).
  virtual void ProcessDefaultAction(Event& event);
  // Each Context::Update, before styles are resolved, for elements of shown documents.
  virtual void OnUpdate();
  // After layout placed the element.
  virtual void OnLayout();
  // The element's own drawing after its background and border; the base draws nothing.
  virtual void OnRender();

 private:
  friend class Context;
  friend class ElementDocument;
  friend class ElementStyle;
  friend class EventDispatcher;
  friend class Factory;
  friend class LayoutEngine;
  friend class ElementPainter;
  friend struct ElementReleaser;
  friend class SelectorMatcher;
  friend class StyleSheet;

  void SetAttributeVariant(const String& name, Variant value);
  void SetParent(Element* parent);
  void SetOwnerDocumentRecursive(ElementDocument* document);
  void OnAttributeChangeInternal(const ElementAttributes& changed);
  void ForEachChild(const std::function<void(Element*)>& f) const;

  // Style bookkeeping (ElementStyle.cpp).
  enum StyleFlag : uint8_t {
    kDefinitionDirty = 1 << 0,  // selectors must be matched again
    kValuesDirty = 1 << 1,      // computed values must be rebuilt
    kDescendantDirty = 1 << 2,  // some descendant has work
    kSubtreeDefinitionDirty = 1 << 3,  // every descendant must be matched again
  };
  void MarkStyleDirty(uint8_t flags);
  void MarkSubtreeDefinitionDirty();
  // Something this element's selectors may test changed: kind 0 class, 1 pseudo-class,
  // 2 attribute, 3 id.
  void OnSelectorStateChange(int kind, uint32_t name);
  // The children changed: siblings matched by :first-child or :last-child may change.
  void OnChildListChange();
  void UpdateStyleTree(bool parent_inherited_changed, bool force_definition);
  void UpdateComputedValues();
  void EnsureStyle();

  String tag_;
  String id_;
  uint32_t tag_name_ = 0;
  bool text_node_ = false;  // "#text": takes no rules, only what it inherits
  Vector<uint32_t> class_names_;
  uint64_t pseudo_mask_ = 0;
  StringList pseudo_class_names_;
  ElementAttributes attributes_;

  Element* parent_ = nullptr;
  ElementDocument* owner_document_ = nullptr;
  OwnedElementList children_;
  int num_non_dom_children_ = 0;
  ElementInstancer* instancer_ = nullptr;

  PropertyDictionary local_properties_;
  SharedPtr<const ElementDefinition> definition_;
  Style::ComputedValues computed_;
  uint8_t style_flags_ = kDefinitionDirty | kValuesDirty;

  struct Listener {
    EventId id;
    EventListener* listener;
    bool in_capture_phase;
  };
  Vector<Listener> listeners_;

  Box box_;
  Vector2f relative_offset_;
  Element* offset_parent_ = nullptr;
  Vector2f scroll_offset_;
  Vector2f scroll_size_;
  Vector2f scroll_target_;  // where smooth scrolling is heading
  bool smooth_scrolling_ = false;
  UniquePtr<ElementGeometry> geometry_;  // built by ElementPainter
};

}  // namespace Rml

#pragma once
// A set of documents sharing one input state: focus, hover, active element, drag and the mouse.
// Input arrives through the Process* calls; each returns true when no element consumed it.

#include "Input.h"
#include "Types.h"

namespace Rml {

class RenderInterface;

class Context {
 public:
  Context(const String& name, RenderInterface* render_interface);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const String& GetName() const { return name_; }
  void SetDimensions(Vector2i dimensions);
  Vector2i GetDimensions() const { return dimensions_; }
  // Pixels per dp.
  void SetDensityIndependentPixelRatio(float ratio);
  float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
  RenderInterface* GetRenderInterface() const { return render_interface_; }

  // Runs element updates, resolves styles, lays out changed documents, moves smooth scrolling
  // on, and settles hover for the current mouse position.
  bool Update();
  // Draws the shown documents, back to front, through the render interface.
  bool Render();

  // A new, hidden, empty document made by the element instancer `instancer_name`.
  ElementDocument* CreateDocument(const String& instancer_name = "body");
  // Parses an RML document (<rml><head><title/><style/></head><body/></rml>); null on failure.
  ElementDocument* LoadDocumentFromMemory(const String& document_rml, const String& source_url = "[from memory]");
  void UnloadDocument(ElementDocument* document);
  void UnloadAllDocuments();
  int GetNumDocuments() const { return static_cast<int>(documents_.size()); }
  ElementDocument* GetDocument(int index) const;
  ElementDocument* GetDocument(const String& id) const;

  Element* GetRootElement() const { return root_.get(); }
  Element* GetFocusElement() const { return focus_; }
  Element* GetHoverElement() const { return hover_; }
  // The topmost element under `point`, skipping `ignore_element` and its descendants.
  Element* GetElementAtPoint(Vector2f point, const Element* ignore_element = nullptr) const;

  bool ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state);
  bool ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state);
  bool ProcessTextInput(Character character);
  bool ProcessTextInput(const String& string);
  bool ProcessMouseMove(int x, int y, int key_modifier_state);
  // Button 0 is the primary (left) button, 1 the secondary, 2 the middle.
  bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
  bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
  // Positive deltas scroll down.
  bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
  bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
  bool ProcessMouseLeave();
  // The mouse is over, or pressing on, an element other than the root.
  bool IsMouseInteracting() const;

 private:
  friend class Element;
  friend class ElementDocument;

  friend class LayoutEngine;
  bool OnFocusChange(Element* new_focus, bool focus_visible);
  // `element` moves towards its scroll target on each update until it arrives.
  void AddSmoothScroll(Element* element);
  // `element` is about to leave the tree: drop every reference to it and its descendants.
  void OnElementDetach(Element* element);
  void UpdateHoverChain(int key_modifier_state);
  void GenerateMouseEventParameters(Dictionary& parameters, int button_index) const;
  void GenerateKeyModifierParameters(Dictionary& parameters, int key_modifier_state) const;
  void UnloadMarkedDocuments();
  static void UpdateElements(Element* element);
  const ElementDocument* TopModalDocument() const;

  String name_;
  Vector2i dimensions_;
  float dp_ratio_ = 1.f;
  RenderInterface* render_interface_;
  ElementPtr root_;
  Vector<ElementDocument*> documents_;  // back to front
  Vector<ElementDocument*> unload_queue_;

  Element* focus_ = nullptr;
  Element* hover_ = nullptr;
  Element* active_ = nullptr;
  Element* drag_ = nullptr;  // the element that asked for drag events
  bool drag_started_ = false;
  // A "drag: clone" drag moves a copy of the element, made when the drag starts, with the mouse.
  Element* drag_clone_ = nullptr;
  Vector2f drag_clone_origin_;  // the copy's offset in its document at the start
  Vector2i drag_start_mouse_;
  void StartDragClone();
  void EndDragClone();
  ElementList hover_chain_;   // hover element first
  ElementList active_chain_;
  Vector2i mouse_position_;
  bool mouse_inside_ = false;
  String cursor_;
  Element* last_click_element_ = nullptr;
  double last_click_time_ = -1;
  ElementList smooth_scrolls_;
};

}  // namespace Rml

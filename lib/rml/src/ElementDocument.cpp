/*
 * Runs a document's life inside a Context: its style sheet, visibility, modality, place in the
 * stacking order, and default keyboard handling. Header data comes in through ProcessHeader, which
 * builds one merged style sheet and marks the subtree for restyling. Show and Hide change
 * visibility and pass focus on, using the order of context_->documents_, where the last entry is
 * the front. Key presses that reach the document move focus or click the focused element.
 */
#include <RmlUi/Core/ElementDocument.h>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/StyleSheetContainer.h>

#include "FocusNavigation.h"

#include <algorithm>

namespace Rml {

ElementDocument::ElementDocument(const String& tag) : Element(tag) {
  owner_document_ = this;
  SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden, Unit::KEYWORD));
}

ElementDocument::~ElementDocument() = default;

// A null header changes nothing, and an empty title keeps the current one. Without inline RCSS the
// style sheet stays as it is.
void ElementDocument::ProcessHeader(const DocumentHeader* header) {
  if (!header) return;
  source_url_ = header->source;
  if (!header->title.empty()) title_ = header->title;
  if (header->rcss_inline.empty()) return;
  // A new container is filled because the held one is const and may be shared. The existing sheet
  // is merged first, then each inline block in header order, so that order carries through to the
  // merged sheet.
  auto container = std::make_shared<StyleSheetContainer>();
  if (style_sheet_container_) container->MergeStyleSheetContainer(*style_sheet_container_);
  for (const String& text : header->rcss_inline) {
    StyleSheetContainer part;
    part.LoadStyleSheetContainer(text, source_url_);
    container->MergeStyleSheetContainer(part);
  }
  SetStyleSheetContainer(std::move(container));
}

void ElementDocument::SetStyleSheetContainer(SharedPtr<const StyleSheetContainer> container) {
  style_sheet_container_ = std::move(container);
  MarkSubtreeDefinitionDirty();
}

const StyleSheet* ElementDocument::GetStyleSheet() const {
  return style_sheet_container_ ? style_sheet_container_->GetCompiledStyleSheet() : nullptr;
}

// ModalFlag::Keep leaves the earlier modal state. Focus comes last, after the document is visible
// and Show handlers have run. Each focus choice except None falls back to the document itself when
// its preferred element is absent or refuses focus.
void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag) {
  if (modal_flag != ModalFlag::Keep) modal_ = modal_flag == ModalFlag::Modal;
  if (modal_) PullToFront();  // a modal document blocks the ones below it
  SetProperty(PropertyId::Visibility, Property(Style::Visibility::Visible, Unit::KEYWORD));
  DispatchEvent(EventId::Show, {});
  switch (focus_flag) {
    case FocusFlag::None: break;
    case FocusFlag::Document: Focus(); break;
    case FocusFlag::Keep:
      if (!last_focus_ || !last_focus_->Focus()) Focus();
      break;
    case FocusFlag::Auto:
      if (Element* autofocus = FindAutofocusElement(this); !autofocus || !autofocus->Focus()) Focus();
      break;
  }
}

void ElementDocument::Hide() {
  SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden, Unit::KEYWORD));
  DispatchEvent(EventId::Hide, {});
  if (!context_) return;
  // If focus lies outside this document, it is left alone and last_focus_ keeps its older value.
  // Otherwise it is remembered for a later Show with FocusFlag::Keep.
  Element* focus = context_->GetFocusElement();
  if (!Contains(focus)) return;
  last_focus_ = focus;
  // The focus moves to the topmost document still shown.
  for (auto it = context_->documents_.rbegin(); it != context_->documents_.rend(); ++it)
    if (*it != this && (*it)->Focus()) return;
  // No other document took the focus, so it goes to the root element instead of staying in the
  // hidden document.
  context_->OnFocusChange(context_->GetRootElement(), false);
}

// Only queues the document on the context, so the object still exists when this call returns.
void ElementDocument::Close() {
  if (context_) context_->unload_queue_.push_back(this);
}

void ElementDocument::PullToFront() {
  if (!context_) return;
  auto& docs = context_->documents_;
  auto it = std::find(docs.begin(), docs.end(), this);
  // Rotating moves this document to the end and keeps the others in order: pulling A from [A, B,
  // C] gives [B, C, A].
  if (it != docs.end()) std::rotate(it, it + 1, docs.end());
}

void ElementDocument::PushToBack() {
  if (!context_) return;
  auto& docs = context_->documents_;
  auto it = std::find(docs.begin(), docs.end(), this);
  // The mirror of PullToFront: pushing C back in [A, B, C] gives [C, A, B].
  if (it != docs.end()) std::rotate(docs.begin(), it, it + 1);
}

ElementPtr ElementDocument::CreateElement(const String& name) { return Factory::InstanceElement(nullptr, name, name, {}); }

ElementPtr ElementDocument::CreateTextNode(const String& text) {
  ElementPtr element = Factory::InstanceElement(nullptr, "#text", "#text", {});
  if (auto* text_element = dynamic_cast<ElementText*>(element.get())) text_element->SetText(text);
  return element;
}

void ElementDocument::UpdateDocument() {
  if (style_flags_) UpdateStyleTree(false, false);
}

void ElementDocument::ProcessDefaultAction(Event& event) {
  Element::ProcessDefaultAction(event);
  if (event.GetId() != EventId::Keydown || !context_) return;
  const int key = event.GetParameter<int>("key_identifier", 0);
  Element* focus = context_->GetFocusElement();
  if (key == Input::KI_TAB) {
    const bool forward = !event.GetParameter<bool>("shift_key", false);
    // With no focus inside this document, the search starts from the document itself.
    Element* from = focus && Contains(focus) ? focus : this;
    if (Element* next = FindNextTabElement(from, forward); next && next != focus) next->Focus(true);
    return;
  }
  // Return and keypad Enter press the focused element, as a click would.
  if (key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) {
    if (IsTabStop(focus) && Contains(focus)) focus->Click();
    return;
  }
  static constexpr std::pair<int, NavDirection> arrows[] = {{Input::KI_UP, NavDirection::Up},
                                                            {Input::KI_RIGHT, NavDirection::Right},
                                                            {Input::KI_DOWN, NavDirection::Down},
                                                            {Input::KI_LEFT, NavDirection::Left}};
  for (const auto& [arrow, direction] : arrows)
    if (key == arrow && focus && Contains(focus)) {
      // An arrow key with no target in that direction leaves the focus where it is.
      if (Element* next = FindNavigationTarget(focus, direction)) next->Focus(true);
      return;
    }
}

}  // namespace Rml

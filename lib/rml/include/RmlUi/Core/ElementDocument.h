#pragma once
// The root element of one document in a context: its style sheet, title and source, and its
// place among the context's documents.

#include "Element.h"

namespace Rml {

class StyleSheetContainer;

enum class ModalFlag { None, Modal, Keep };
// Auto focuses the first tab stop with the "autofocus" attribute, else the document.
enum class FocusFlag { None, Document, Keep, Auto };

struct DocumentHeader {
  String source;  // base of relative paths in the document
  String title;
  StringList rcss_inline;  // style sheet texts, in order
};

class ElementDocument : public Element {
 public:
  explicit ElementDocument(const String& tag);
  ~ElementDocument() override;

  void ProcessHeader(const DocumentHeader* header);
  Context* GetContext() const { return context_; }
  const String& GetSourceURL() const { return source_url_; }
  void SetSourceURL(const String& url) { source_url_ = url; }
  const String& GetTitle() const { return title_; }
  void SetTitle(const String& title) { title_ = title; }

  const StyleSheetContainer* GetStyleSheetContainer() const { return style_sheet_container_.get(); }
  // Every element is matched again against the new sheet at the next update.
  void SetStyleSheetContainer(SharedPtr<const StyleSheetContainer> container);
  const StyleSheet* GetStyleSheet() const;

  // Documents start hidden. A modal document comes to the front, and the documents below it
  // get neither the mouse nor the focus while it is shown.
  void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto);
  void Hide();
  // Unloads the document from its context at the next update.
  void Close();
  // Draws and hit-tests this document above (or below) the context's other documents.
  void PullToFront();
  void PushToBack();
  bool IsModal() const { return modal_; }

  ElementPtr CreateElement(const String& name);
  ElementPtr CreateTextNode(const String& text);

  // Resolves the styles of every element whose style is out of date.
  void UpdateDocument();

 protected:
  // Tab and Shift+Tab move through tab stops; arrow keys follow the focused element's nav-*.
  void ProcessDefaultAction(Event& event) override;

 private:
  friend class Context;
  Context* context_ = nullptr;
  String title_;
  String source_url_;
  SharedPtr<const StyleSheetContainer> style_sheet_container_;
  bool modal_ = false;
  Element* last_focus_ = nullptr;  // for FocusFlag::Keep; cleared when detached
  friend class Element;
  friend class LayoutEngine;
  bool layout_dirty_ = true;
  ElementList scroll_containers_;  // elements showing scroll bars, found by the last layout
};

}  // namespace Rml

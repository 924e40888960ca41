#pragma once
// <input>: a one-line text field (type "text", or "password" showing a dot per character) with a
// caret, selection, clipboard and a "change" event carrying the new "value" on every edit.

#include "../ElementText.h"
#include "ElementFormControl.h"

namespace Rml {

struct Mesh;

class ElementFormControlInput : public ElementFormControl {
 public:
  explicit ElementFormControlInput(const String& tag);
  ~ElementFormControlInput() override;

  // Byte offset of the caret in the value.
  int GetCaretIndex() const { return int(caret_); }
  void SetSelectionRange(int start, int end);
  void GetSelection(int* start, int* end, String* selected_text) const;

 protected:
  void OnAttributeChange(const ElementAttributes& changed_attributes) override;
  void ProcessDefaultAction(Event& event) override;
  bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
  void OnRender() override;

 private:
  bool IsTextField() const;
  bool IsPassword() const { return GetAttribute<String>("type", "") == "password"; }
  // What is shown: the value, or a dot per character for passwords.
  String DisplayText() const;
  // Byte offset in the shown text matching byte offset `index` in the value.
  size_t DisplayIndex(size_t index) const;
  void Edit(const String& value, size_t caret);
  void DeleteSelection();
  void MoveCaret(size_t index, bool extend);
  size_t IndexAt(float x);

  size_t caret_ = 0;
  size_t anchor_ = 0;  // the other end of the selection
  float scroll_ = 0.f;  // how far the text is shifted left to keep the caret in view
  bool geometry_dirty_ = true;
  UniquePtr<Vector<Mesh>> meshes_;
};

}  // namespace Rml

#pragma once
// <select>: <option> children (moved into the drop-down part "selectbox"), the chosen one shown
// in the part "selectvalue"; opens on click, picks by mouse or keys, and sends "change" with the
// new "value". While open, "selectvalue" carries the pseudo-class :checked. A value asked for
// before any option has it is chosen at the first update that finds it; when none was asked for,
// the first option is chosen at the next update.

#include "ElementFormControl.h"

namespace Rml {

class ElementFormControlSelect : public ElementFormControl {
 public:
  explicit ElementFormControlSelect(const String& tag);

  // Chooses the first option with this value, without a "change" event.
  void SetValue(const String& value) override;
  int GetSelection() const { return selection_; }
  // Chooses option `index` (-1: none), without a "change" event.
  void SetSelection(int index);
  int GetNumOptions();
  Element* GetOption(int index);
  bool IsSelectBoxVisible() const { return open_; }
  void ShowSelectBox();
  void HideSelectBox();

 protected:
  void OnChildAdd(Element* child) override;
  void OnUpdate() override;
  void ProcessDefaultAction(Event& event) override;

 private:
  void MoveOptions();
  // Chooses `index` and sends "change" when it differs.
  void Choose(int index);

  int selection_ = -1;
  bool open_ = false;
  String pending_value_;  // a value set before its option arrived
  String shown_rml_;      // what "selectvalue" holds
};

}  // namespace Rml

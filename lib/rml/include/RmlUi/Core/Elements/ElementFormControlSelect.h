#pragma once
// <select>: <option> children (moved into the drop-down part "selectbox"), the chosen one shown
// in the part "selectvalue"; opens on click, picks by mouse or keys, and sends "change" with the
// new "value". While open, "selectvalue" carries the pseudo-class :checked, and the list takes the
// up and down keys and Escape before they travel on to the document. A value asked for
// before any option has it is chosen at the first update that finds it; when none was asked for,
// the first option is chosen at the next update.

#include "ElementFormControl.h"
#include "../EventListener.h"

namespace Rml {

class ElementFormControlSelect : public ElementFormControl, private EventListener {
 public:
  explicit ElementFormControlSelect(const String& tag);
  ~ElementFormControlSelect() override;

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
  // Chooses the nearest enabled option before (-1) or after (+1) the chosen one, if any.
  void Step(int step);
  // The keys of the open list, heard on the select itself before they bubble.
  void ProcessEvent(Event& event) override;

  int selection_ = -1;
  bool open_ = false;
  String pending_value_;  // a value set before its option arrived
  String shown_rml_;      // what "selectvalue" holds
};

}  // namespace Rml

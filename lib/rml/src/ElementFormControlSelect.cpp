/*
 * Implements a drop-down select made of three internal parts: the shown value, the arrow, and a
 * box that holds the options. Options added as children are moved into the box, and OnUpdate then
 * settles which one is selected and refreshes the displayed content. SetValue and SetSelection set
 * the state, while user choices go through Choose, which also dispatches Change. The keyboard is
 * handled in two places: ProcessEvent while the list is open, and ProcessDefaultAction for
 * opening, closing and stepping.
 */
#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>

#include "ElementParts.h"

namespace Rml {

ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) {
  // The false argument adds these parts as internal children, outside the count that
  // GetNumChildren(false) gives. MoveOptions relies on this to walk the author's own children
  // only.
  for (const char* part : {"selectvalue", "selectarrow", "selectbox"})
    AppendChild(Factory::InstanceElement(this, part, part, {}), false);
  Element* box = FindPart(this, "selectbox");
  // The list drops below the select, hidden until opened.
  box->SetProperty("display", "none");
  box->SetProperty("position", "absolute");
  box->SetProperty("top", "100%");
  box->SetProperty("left", "0px");
  AddEventListener(EventId::Keydown, this);
}

// The listener part goes before the element's own teardown would tell it so.
ElementFormControlSelect::~ElementFormControlSelect() { RemoveEventListener(EventId::Keydown, this); }

int ElementFormControlSelect::GetNumOptions() { return FindPart(this, "selectbox")->GetNumChildren(); }

Element* ElementFormControlSelect::GetOption(int index) { return FindPart(this, "selectbox")->GetChild(index); }

void ElementFormControlSelect::OnChildAdd(Element* child) {
  ElementFormControl::OnChildAdd(child);
  // Checks the parent because an option that has already moved has the box as its parent and needs
  // no second move.
  if (child->GetParentNode() == this && child->GetTagName() == "option") MoveOptions();
}

void ElementFormControlSelect::OnUpdate() {
  ElementFormControl::OnUpdate();
  MoveOptions();
  // Options built in code get their value after they arrive, so the choice settles here: the
  // option of a value asked for before it had it, else the first option when none is chosen.
  if (!pending_value_.empty()) SetValue(String(pending_value_));
  else if (selection_ < 0 && GetNumOptions() > 0) SetSelection(0);
  // The chosen option's content may have arrived or changed since it was chosen.
  if (selection_ >= 0 && selection_ < GetNumOptions()) {
    // Comparing with shown_rml_ avoids rebuilding the value part on updates where the option's
    // content is unchanged.
    String rml = GetOption(selection_)->GetInnerRML();
    if (rml != shown_rml_) {
      FindPart(this, "selectvalue")->SetInnerRML(rml);
      shown_rml_ = std::move(rml);
    }
  }
}

void ElementFormControlSelect::MoveOptions() {
  Element* box = FindPart(this, "selectbox");
  if (!box) return;  // still being built
  for (int i = 0; i < GetNumChildren(false);) {
    Element* child = GetChild(i);
    if (child->GetTagName() != "option") {
      ++i;
      continue;
    }
    // The index is not advanced after a move, since removal shifts the next child into the same
    // place. RemoveChild hands over ownership, which AppendChild passes to the box.
    box->AppendChild(RemoveChild(child));
  }
}

// The first option with a matching value wins, and one without a value attribute matches the empty
// string. With no match the current selection stays, and OnUpdate retries a non-empty value until
// its option appears; meanwhile the first option is not chosen by default.
void ElementFormControlSelect::SetValue(const String& value) {
  for (int i = 0; i < GetNumOptions(); ++i)
    if (GetOption(i)->GetAttribute<String>("value", "") == value) {
      pending_value_.clear();
      SetSelection(i);
      return;
    }
  pending_value_ = value;  // its option may come later
}

// An index of -1 clears the selection; other out-of-range indices are ignored. The old option
// loses "checked" before the new one gains it, so selecting the same index again still leaves it
// checked.
void ElementFormControlSelect::SetSelection(int index) {
  if (index < -1 || index >= GetNumOptions()) return;
  // The range is checked again because options may have been removed since the selection was made.
  if (selection_ >= 0 && selection_ < GetNumOptions()) GetOption(selection_)->SetPseudoClass("checked", false);
  selection_ = index;
  Element* shown = FindPart(this, "selectvalue");
  if (index < 0) {
    shown_rml_.clear();
    shown->SetInnerRML("");
    SetAttribute("value", String());
    return;
  }
  Element* option = GetOption(index);
  option->SetPseudoClass("checked", true);
  shown_rml_ = option->GetInnerRML();
  shown->SetInnerRML(shown_rml_);
  SetAttribute("value", option->GetAttribute<String>("value", ""));
}

void ElementFormControlSelect::Choose(int index) {
  // Picking the option already selected is no change, so no Change event is sent.
  if (index == selection_ || index < 0 || index >= GetNumOptions()) return;
  SetSelection(index);
  Dictionary parameters;
  parameters["value"] = GetValue();
  DispatchEvent(EventId::Change, parameters);
}

// Moves past disabled options and stops at the ends without wrapping. From 1 with option 2
// disabled, a step of 1 chooses 3. With nothing selected (-1), stepping down starts at 0 and
// stepping up does nothing.
void ElementFormControlSelect::Step(int step) {
  for (int i = selection_ + step; i >= 0 && i < GetNumOptions(); i += step)
    if (!GetOption(i)->HasAttribute("disabled")) {
      Choose(i);
      return;
    }
}

void ElementFormControlSelect::ProcessEvent(Event& event) {
  // Acts only while the list is open and the select itself is the target. Keys other than Up, Down
  // and Escape leave the event unstopped.
  if (!open_ || event.GetTargetElement() != this || IsDisabled()) return;
  const int key = event.GetParameter<int>("key_identifier", 0);
  if (key == Input::KI_UP || key == Input::KI_DOWN) {
    Step(key == Input::KI_UP ? -1 : 1);
  } else if (key == Input::KI_ESCAPE) {
    HideSelectBox();
  } else {
    return;
  }
  event.StopPropagation();
}

void ElementFormControlSelect::ShowSelectBox() {
  if (open_) return;
  open_ = true;
  FindPart(this, "selectbox")->SetProperty("display", "block");
  FindPart(this, "selectvalue")->SetPseudoClass("checked", true);
}

void ElementFormControlSelect::HideSelectBox() {
  if (!open_) return;
  open_ = false;
  FindPart(this, "selectbox")->SetProperty("display", "none");
  FindPart(this, "selectvalue")->SetPseudoClass("checked", false);
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
  ElementFormControl::ProcessDefaultAction(event);
  if (IsDisabled()) return;
  Element* target = event.GetTargetElement();
  Element* box = FindPart(this, "selectbox");
  switch (event.GetId()) {
    case EventId::Click: {
      // A click on an option picks it; anywhere else on the select opens or closes the list.
      Element* option = target;
      while (option && option->GetParentNode() != box && option != this) option = option->GetParentNode();
      // The climb turns a click on content nested in an option into that option. A disabled option
      // does nothing and the list stays open, while clicking the current option just closes it.
      if (option && option != this) {
        for (int i = 0; i < GetNumOptions(); ++i)
          if (GetOption(i) == option && !option->HasAttribute("disabled")) {
            Choose(i);
            HideSelectBox();
          }
      } else if (open_) {
        HideSelectBox();
      } else {
        ShowSelectBox();
      }
      break;
    }
    case EventId::Keydown: {
      if (target != this) break;
      const int key = event.GetParameter<int>("key_identifier", 0);
      if (key == Input::KI_UP || key == Input::KI_DOWN) {
        Step(key == Input::KI_UP ? -1 : 1);
        event.StopPropagation();
      } else if (key == Input::KI_RETURN || key == Input::KI_SPACE) {
        open_ ? HideSelectBox() : ShowSelectBox();
        // Stopped so that the document's own key handling, which clicks the focused element on
        // Return, does not act on the same press.
        event.StopPropagation();
      }
      break;
    }
    case EventId::Blur:
      if (target == this) HideSelectBox();
      break;
    default: break;
  }
}

}  // namespace Rml

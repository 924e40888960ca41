#include <RmlUi/Core/Elements/ElementFormControlSelect.h>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>

namespace Rml {

ElementFormControlSelect::ElementFormControlSelect(const String& tag) : ElementFormControl(tag) {
  for (const char* part : {"selectvalue", "selectarrow", "selectbox"})
    AppendChild(Factory::InstanceElement(this, part, part, {}), false);
  Element* box = Part("selectbox");
  // The list drops below the select, hidden until opened.
  box->SetProperty("display", "none");
  box->SetProperty("position", "absolute");
  box->SetProperty("top", "100%");
  box->SetProperty("left", "0px");
}

Element* ElementFormControlSelect::Part(const char* tag) const {
  for (int i = GetNumChildren(false); i < GetNumChildren(true); ++i)
    if (GetChild(i)->GetTagName() == tag) return GetChild(i);
  return nullptr;
}

int ElementFormControlSelect::GetNumOptions() { return Part("selectbox")->GetNumChildren(); }

Element* ElementFormControlSelect::GetOption(int index) { return Part("selectbox")->GetChild(index); }

void ElementFormControlSelect::OnChildAdd(Element* child) {
  ElementFormControl::OnChildAdd(child);
  if (child->GetParentNode() == this && child->GetTagName() == "option") MoveOptions();
}

void ElementFormControlSelect::OnUpdate() {
  ElementFormControl::OnUpdate();
  MoveOptions();
  // The chosen option's content may have arrived or changed since it was chosen.
  if (selection_ >= 0 && selection_ < GetNumOptions()) {
    String rml = GetOption(selection_)->GetInnerRML();
    if (rml != shown_rml_) {
      Part("selectvalue")->SetInnerRML(rml);
      shown_rml_ = std::move(rml);
    }
  }
}

void ElementFormControlSelect::MoveOptions() {
  Element* box = Part("selectbox");
  if (!box) return;  // still being built
  for (int i = 0; i < GetNumChildren(false);) {
    Element* child = GetChild(i);
    if (child->GetTagName() != "option") {
      ++i;
      continue;
    }
    box->AppendChild(RemoveChild(child));
    const int index = box->GetNumChildren() - 1;
    const String value = child->GetAttribute<String>("value", "");
    if ((!pending_value_.empty() && value == pending_value_) || (selection_ < 0 && pending_value_.empty())) {
      pending_value_.clear();
      SetSelection(index);
    }
  }
}

void ElementFormControlSelect::SetValue(const String& value) {
  for (int i = 0; i < GetNumOptions(); ++i)
    if (GetOption(i)->GetAttribute<String>("value", "") == value) {
      pending_value_.clear();
      SetSelection(i);
      return;
    }
  pending_value_ = value;  // its option may come later
}

void ElementFormControlSelect::SetSelection(int index) {
  if (index < -1 || index >= GetNumOptions()) return;
  if (selection_ >= 0 && selection_ < GetNumOptions()) GetOption(selection_)->SetPseudoClass("checked", false);
  selection_ = index;
  Element* shown = Part("selectvalue");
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
  if (index == selection_ || index < 0 || index >= GetNumOptions()) return;
  SetSelection(index);
  Dictionary parameters;
  parameters["value"] = GetValue();
  DispatchEvent(EventId::Change, parameters);
}

void ElementFormControlSelect::ShowSelectBox() {
  if (open_) return;
  open_ = true;
  Part("selectbox")->SetProperty("display", "block");
  Part("selectvalue")->SetPseudoClass("checked", true);
}

void ElementFormControlSelect::HideSelectBox() {
  if (!open_) return;
  open_ = false;
  Part("selectbox")->SetProperty("display", "none");
  Part("selectvalue")->SetPseudoClass("checked", false);
}

void ElementFormControlSelect::ProcessDefaultAction(Event& event) {
  ElementFormControl::ProcessDefaultAction(event);
  if (IsDisabled()) return;
  Element* target = event.GetTargetElement();
  Element* box = Part("selectbox");
  switch (event.GetId()) {
    case EventId::Click: {
      // A click on an option picks it; anywhere else on the select opens or closes the list.
      Element* option = target;
      while (option && option->GetParentNode() != box && option != this) option = option->GetParentNode();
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
        const int step = key == Input::KI_UP ? -1 : 1;
        for (int i = selection_ + step; i >= 0 && i < GetNumOptions(); i += step)
          if (!GetOption(i)->HasAttribute("disabled")) {
            Choose(i);
            break;
          }
        event.StopPropagation();
      } else if (key == Input::KI_RETURN || key == Input::KI_SPACE) {
        open_ ? HideSelectBox() : ShowSelectBox();
        event.StopPropagation();
      } else if (key == Input::KI_ESCAPE && open_) {
        HideSelectBox();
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

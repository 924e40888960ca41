/*
 * Implements a single-line text or password field: editing, selection, clipboard, caret placement
 * by mouse, and drawing. Positions are byte offsets into the UTF-8 value; the selection is the
 * span between anchor_ and caret_, and is empty when they are equal. Keyboard, paste and typed
 * changes pass through Edit, which stores the value, places the caret and dispatches Change.
 * Drawing and mouse hits work on the displayed text, so offsets go through DisplayIndex before
 * anything is measured. OnRender also maintains scroll_, which mouse handling reads to turn a
 * click into a text position.
 */
#include <RmlUi/Core.h>
#include <RmlUi/Core/Elements/ElementFormControlInput.h>

#include "ElementPainter.h"
#include "FontEngine.h"

namespace Rml {
namespace {

// UTF-8 continuation bytes have the bit form 10xxxxxx. Skipping them keeps an index on the first
// byte of a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one whole character: in "aé", which is three bytes, index 3 goes to 1, not 2. Index 0
// stays 0.
size_t previous_index(const String& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(s[i])) --i;
  return i;
}

size_t next_index(const String& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && continuation(s[i])) ++i;
  return i;
}

}  // namespace

ElementFormControlInput::ElementFormControlInput(const String& tag) : ElementFormControl(tag) {}
ElementFormControlInput::~ElementFormControlInput() = default;

bool ElementFormControlInput::IsTextField() const {
  const String type = GetAttribute<String>("type", "text");
  return type == "text" || type == "password";
}

// A password shows one star per code point, not per byte, so a two-byte character does not show as
// two.
String ElementFormControlInput::DisplayText() const {
  const String value = GetValue();
  if (!IsPassword()) return value;
  String dots;
  for (size_t i = 0; i < value.size(); i = next_index(value, i)) dots += '*';
  return dots;
}

// Converts a byte offset in the value to one in DisplayText. For a password "aé", offset 3 becomes
// 2, as two stars precede it; other types use the offset unchanged.
size_t ElementFormControlInput::DisplayIndex(size_t index) const {
  if (!IsPassword()) return index;
  const String value = GetValue();
  size_t n = 0;
  for (size_t i = 0; i < index && i < value.size(); i = next_index(value, i)) ++n;
  return n;
}

void ElementFormControlInput::OnAttributeChange(const ElementAttributes& changed) {
  ElementFormControl::OnAttributeChange(changed);
  if (changed.count("value") || changed.count("type")) {
    // A shorter value could leave the caret or anchor past its end, where later substr calls would
    // throw, so both are clamped.
    const size_t size = GetValue().size();
    caret_ = std::min(caret_, size);
    anchor_ = std::min(anchor_, size);
    DirtyLayout();
  }
}

// A ratio of 0 is reported because the field has no fixed proportion. With the default 20
// characters and a font size of 16, the width is 20 * 16 * 0.5 = 160. Other input types report no
// intrinsic size.
bool ElementFormControlInput::GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) {
  if (!IsTextField()) return false;
  const Style::ComputedValues& v = GetComputedValues();
  // Room for about `size` characters (20 by default) on one line.
  dimensions = {float(GetAttribute<int>("size", 20)) * v.font_size() * 0.5f, v.line_height()};
  ratio = 0.f;
  return true;
}

// Out-of-range ends are clamped: (-3, 100) on a five-byte value selects 0 to 5. A start greater
// than end is kept as given, with the caret at the smaller offset; readers order the pair
// themselves.
void ElementFormControlInput::SetSelectionRange(int start, int end) {
  const size_t size = GetValue().size();
  anchor_ = std::min(size_t(std::max(start, 0)), size);
  caret_ = std::min(size_t(std::max(end, 0)), size);
}

void ElementFormControlInput::GetSelection(int* start, int* end, String* selected_text) const {
  const size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  if (start) *start = int(a);
  if (end) *end = int(b);
  if (selected_text) *selected_text = GetValue().substr(a, b - a);
}

// The caret is placed before SetAttribute so that code reacting to the attribute sees the new
// position, and again afterwards, limited to the new length. Change goes out last, when value and
// caret agree. Any selection collapses here.
void ElementFormControlInput::Edit(const String& value, size_t caret) {
  caret_ = anchor_ = caret;
  SetAttribute("value", value);
  caret_ = anchor_ = std::min(caret, value.size());
  Dictionary parameters;
  parameters["value"] = value;
  DispatchEvent(EventId::Change, parameters);
}

void ElementFormControlInput::DeleteSelection() {
  const size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  if (a == b) return;
  String value = GetValue();
  value.erase(a, b - a);
  Edit(value, a);
}

// With extend set, the anchor stays put and the selection grows or shrinks from it; otherwise both
// ends meet at the new position.
void ElementFormControlInput::MoveCaret(size_t index, bool extend) {
  caret_ = std::min(index, GetValue().size());
  if (!extend) anchor_ = caret_;
}

// Measures the width of the displayed text up to each character boundary and keeps the closest.
// With boundaries at 0, 10 and 20, x = 14 picks the one at 10. On a tie the earlier boundary wins,
// since the comparison is strict.
size_t ElementFormControlInput::IndexAt(float x) {
  const String value = GetValue();
  const String shown = DisplayText();
  const FontFaceHandle font = FontEngine::GetFontFaceHandle(GetComputedValues());
  const float spacing = GetComputedValues().letter_spacing();
  // The boundary nearest to x.
  size_t best = 0;
  float best_distance = std::abs(x);
  for (size_t i = next_index(value, 0);; i = next_index(value, i)) {
    const float at = FontEngine::GetStringWidth(font, std::string_view(shown).substr(0, DisplayIndex(i)), spacing);
    if (std::abs(x - at) < best_distance) {
      best_distance = std::abs(x - at);
      best = i;
    }
    // The test follows the measurement so that the end of the text is a candidate too. An empty
    // value is measured once and gives 0.
    if (i >= value.size()) break;
  }
  return best;
}

void ElementFormControlInput::ProcessDefaultAction(Event& event) {
  ElementFormControl::ProcessDefaultAction(event);
  if (!IsTextField() || IsDisabled() || event.GetTargetElement() != this) return;
  // The edits below are built from this one copy of the value, with caret_ and anchor_ as offsets
  // into it.
  const String value = GetValue();
  switch (event.GetId()) {
    case EventId::Keydown: {
      using namespace Input;
      const int key = event.GetParameter<int>("key_identifier", 0);
      const bool ctrl = event.GetParameter<bool>("ctrl_key", false);
      const bool shift = event.GetParameter<bool>("shift_key", false);
      const size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
      // Without Shift, Left or Right on a selection only collapses it to its start or end; the
      // caret does not step a further character. The selection cases of Backspace and Delete
      // likewise come before the single-character ones.
      if (key == KI_LEFT) MoveCaret(a != b && !shift ? a : previous_index(value, caret_), shift);
      else if (key == KI_RIGHT) MoveCaret(a != b && !shift ? b : next_index(value, caret_), shift);
      else if (key == KI_HOME) MoveCaret(0, shift);
      else if (key == KI_END) MoveCaret(value.size(), shift);
      else if (key == KI_BACK && a != b) DeleteSelection();
      else if (key == KI_BACK && caret_ > 0) {
        // With "aé" and the caret at 3, from is 1, so both bytes of the last character go and the
        // caret lands at 1.
        const size_t from = previous_index(value, caret_);
        Edit(value.substr(0, from) + value.substr(caret_), from);
      } else if (key == KI_DELETE && a != b) DeleteSelection();
      else if (key == KI_DELETE && caret_ < value.size())
        Edit(value.substr(0, caret_) + value.substr(next_index(value, caret_)), caret_);
      else if (ctrl && key == KI_A) SetSelectionRange(0, int(value.size()));
      else if (ctrl && (key == KI_C || key == KI_X) && a != b && !IsPassword()) {
        // The text is copied before a cut deletes it. A password is excluded above, so its
        // contents do not reach the clipboard this way.
        GetSystemInterface()->SetClipboardText(value.substr(a, b - a));
        if (key == KI_X) DeleteSelection();
      } else if (ctrl && key == KI_V) {
        String pasted;
        GetSystemInterface()->GetClipboardText(pasted);
        // Line breaks are dropped to keep the value on one line. If nothing remains, the selection
        // is left as it was instead of being replaced by nothing.
        std::erase_if(pasted, [](char c) { return c == '\n' || c == '\r'; });
        if (!pasted.empty()) Edit(value.substr(0, a) + pasted + value.substr(b), a + pasted.size());
      }
      break;
    }
    case EventId::Textinput: {
      String text = event.GetParameter<String>("text", "");
      // One line: control characters (Return among them) are not text here.
      std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
      if (text.empty()) break;
      const size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
      Edit(value.substr(0, a) + text + value.substr(b), a + text.size());
      break;
    }
    case EventId::Mousedown:
      if (event.GetParameter<int>("button", 0) == 0) {
        // Turns the mouse position into a distance from the start of the text: removing the
        // content offset gives a place in the field, and adding scroll_ counts the part scrolled
        // out on the left.
        const float x = event.GetParameter<float>("mouse_x", 0.f) - GetAbsoluteOffset(BoxArea::Content).x + scroll_;
        MoveCaret(IndexAt(x), event.GetParameter<bool>("shift_key", false));
      }
      break;
    default: break;
  }
}

void ElementFormControlInput::OnRender() {
  if (!IsTextField()) return;
  RenderInterface* ri = GetContext() ? GetContext()->GetRenderInterface() : nullptr;
  if (!ri) return;
  const Style::ComputedValues& v = GetComputedValues();
  const FontFaceHandle font = FontEngine::GetFontFaceHandle(GetComputedValues());
  const FontMetrics& m = FontEngine::GetMetrics(font);
  const String shown = DisplayText();
  const float spacing = v.letter_spacing();
  const Vector2f size = GetBox().GetSize(BoxArea::Content);
  const bool focused = GetContext()->GetFocusElement() == this;

  // Keep the caret inside the field.
  const float caret_x = FontEngine::GetStringWidth(font, std::string_view(shown).substr(0, DisplayIndex(caret_)), spacing);
  // One pixel is reserved for the caret's own width. In a field 100 wide with the caret at 150 and
  // no scroll, scroll_ becomes 51 and the caret is drawn at 99.
  if (caret_x - scroll_ > size.x - 1.f) scroll_ = caret_x - size.x + 1.f;
  if (caret_x - scroll_ < 0.f) scroll_ = caret_x;

  if (!meshes_) meshes_ = std::make_unique<Vector<Mesh>>();
  Vector<Mesh>& meshes = *meshes_;
  meshes.clear();
  // Centres the line vertically: a height of 30 with ascent 12 and descent 4 gives top 7 and a
  // baseline at 19.
  const float top = (size.y - (m.ascent + m.descent)) * 0.5f;
  const size_t a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  if (focused && a != b) {
    const float x0 = FontEngine::GetStringWidth(font, std::string_view(shown).substr(0, DisplayIndex(a)), spacing);
    const float x1 = FontEngine::GetStringWidth(font, std::string_view(shown).substr(0, DisplayIndex(b)), spacing);
    Colourb highlight = v.color();
    // A third of the text colour's opacity, so 255 becomes 85. The highlight is added before the
    // text and the caret after it.
    highlight.alpha = byte(highlight.alpha / 3);
    meshes.emplace_back();
    ElementPainter::AddQuad(meshes.back(), {x0 - scroll_, top}, {x1 - x0, m.ascent + m.descent}, highlight);
  }
  FontEngine::GenerateString(font, shown, {-scroll_, top + m.ascent}, v.color(), spacing, meshes);
  if (focused) {
    meshes.emplace_back();
    ElementPainter::AddQuad(meshes.back(), {caret_x - scroll_, top}, {1.f, m.ascent + m.descent}, v.color());
  }
  ElementPainter::DrawMeshes(meshes, GetAbsoluteOffset(BoxArea::Content), ElementPainter::GetCumulativeOpacity(this), ri);
}

}  // namespace Rml

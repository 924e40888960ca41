/*
 * Turns a document's element tree into boxes and offsets, then places the parts of its scroll
 * bars. One pass runs recursively: a box fixes its width, lays out its children as inline and
 * block flow or as a flex container, and takes its height from the result. Negative sizes stand
 * for auto or unknown, so code must test for them before doing arithmetic. Absolutely positioned
 * elements are queued during the descent and formatted once their containing block has its final
 * size. An element can be formatted several times in a pass, and its last box and offset count.
 */
#include "LayoutEngine.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/StringUtilities.h>

#include <cmath>

#include "ElementParts.h"
#include "ElementScrollbar.h"
#include "ElementStyle.h"
#include "FontEngine.h"

namespace Rml {
namespace {

using namespace Style;
// Stands in for infinite width when content is measured. It is a finite number so that sums and
// differences stay finite, and code compares with >= or < against it to tell real sizes from
// unknown ones.
constexpr float kUnbounded = 1e7f;
const char* const kScrollbarTags[2] = {"scrollbarvertical", "scrollbarhorizontal"};

const ComputedValues& values(Element* e) { return e->GetComputedValues(); }

// An element counts as replaced when it reports intrinsic dimensions; only the return value
// matters here and the two outputs are dropped.
bool is_replaced(Element* e) {
  Vector2f dimensions;
  float ratio = 0.f;
  return e->GetIntrinsicDimensions(dimensions, ratio);
}

// Table displays are in this list, so FormatFlow stacks tables, rows and cells like ordinary
// blocks. A display that is neither here, nor None, nor plain Inline is treated as an atomic
// inline box.
bool is_block_level(Display d) {
  return d == Display::Block || d == Display::FlowRoot || d == Display::Flex || d == Display::Table ||
         d == Display::TableRow || d == Display::TableRowGroup || d == Display::TableColumn ||
         d == Display::TableColumnGroup || d == Display::TableCell;
}
// Absolute and fixed elements take the same route: they leave the flow and wait in the list of the
// nearest containing block being formatted.
bool is_out_of_flow(const ComputedValues& v) {
  return v.position() == Position::Absolute || v.position() == Position::Fixed;
}
// Scroll bars are appended as children of the element they scroll, so loops over all children must
// leave them out or they would be laid out as content.
bool is_scrollbar(Element* e) { return e->GetTagName() == kScrollbarTags[0] || e->GetTagName() == kScrollbarTags[1]; }
// The scroll bar of `e` along one axis (0: vertical, 1: horizontal); null until one was needed.
Element* scrollbar(const Element* e, int axis) { return FindPart(e, kScrollbarTags[axis]); }

// The comparison is written so that NaN also becomes 0.
float non_negative(float v) { return v > 0.f ? v : 0.f; }

// Padding, border and margin (auto margins count as zero here).
void build_edges(const ComputedValues& v, float containing_width, Box& box) {
  // A percentage of the unbounded width would be absurd (10% of 1e7 is a million pixels), so
  // percentages count as zero while measuring. Vertical padding and margins resolve against the
  // width too, not the height.
  const float w = containing_width >= kUnbounded ? 0.f : containing_width;
  box.SetEdge(BoxArea::Padding, BoxEdge::Top, non_negative(v.padding_top().Resolve(w)));
  box.SetEdge(BoxArea::Padding, BoxEdge::Right, non_negative(v.padding_right().Resolve(w)));
  box.SetEdge(BoxArea::Padding, BoxEdge::Bottom, non_negative(v.padding_bottom().Resolve(w)));
  box.SetEdge(BoxArea::Padding, BoxEdge::Left, non_negative(v.padding_left().Resolve(w)));
  box.SetEdge(BoxArea::Border, BoxEdge::Top, v.border_top_width());
  box.SetEdge(BoxArea::Border, BoxEdge::Right, v.border_right_width());
  box.SetEdge(BoxArea::Border, BoxEdge::Bottom, v.border_bottom_width());
  box.SetEdge(BoxArea::Border, BoxEdge::Left, v.border_left_width());
  // Margins are not clamped like padding, so they may be negative and pull boxes together or let
  // them overlap.
  box.SetEdge(BoxArea::Margin, BoxEdge::Top, v.margin_top().Resolve(w, 0.f));
  box.SetEdge(BoxArea::Margin, BoxEdge::Right, v.margin_right().Resolve(w, 0.f));
  box.SetEdge(BoxArea::Margin, BoxEdge::Bottom, v.margin_bottom().Resolve(w, 0.f));
  box.SetEdge(BoxArea::Margin, BoxEdge::Left, v.margin_left().Resolve(w, 0.f));
}

// Padding plus border along one axis.
float padding_border(const Box& box, bool horizontal) {
  // The cumulative edge up to the border area already contains the padding, so adding the padding
  // edge separately would count it twice.
  return horizontal ? box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Left) +
                          box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Right)
                    : box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Top) +
                          box.GetCumulativeEdge(BoxArea::Border, BoxEdge::Bottom);
}
float margins(const Box& box, bool horizontal) {
  return horizontal ? box.GetEdge(BoxArea::Margin, BoxEdge::Left) + box.GetEdge(BoxArea::Margin, BoxEdge::Right)
                    : box.GetEdge(BoxArea::Margin, BoxEdge::Top) + box.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
}

// A specified size as a content size; -1 for auto (or a percentage of an unknown size).
float to_content(const ComputedValues& v, const Box& box, bool horizontal, LengthPercentageAuto size, float base) {
  // The result is either -1 or at least 0, so callers can test for auto with `< 0`. With
  // border-box sizing, a width of 200 with 10 padding and 1 border on each side gives 200 - 22 =
  // 178; a specified size smaller than its edges gives 0 rather than a negative number that would
  // read as auto.
  if (size.type == LengthPercentageAuto::Auto) return -1.f;
  // A base of exactly 0 is a known size: 50% of it is 0, not auto.
  if (size.type == LengthPercentageAuto::Percentage && (base < 0.f || base >= kUnbounded)) return -1.f;
  float s = size.Resolve(base, 0.f);
  if (v.box_sizing() == BoxSizing::BorderBox) s -= padding_border(box, horizontal);
  return non_negative(s);
}

// Applies the minimum and maximum to a content size. Limits that are percentages are ignored while
// the base is unknown.
float clamp_size(const ComputedValues& v, const Box& box, bool horizontal, float size, float base) {
  const LengthPercentage min = horizontal ? v.min_width() : v.min_height();
  const LengthPercentage max = horizontal ? v.max_width() : v.max_height();
  const bool base_known = base >= 0.f && base < kUnbounded;
  const float border_box = v.box_sizing() == BoxSizing::BorderBox ? padding_border(box, horizontal) : 0.f;
  // A negative maximum means there is no limit.
  if (max.value >= 0.f && (max.type == LengthPercentage::Length || base_known))
    size = std::min(size, non_negative(max.Resolve(base) - border_box));
  // The minimum comes after the maximum so that it wins when they conflict: size 70 with maximum
  // 50 and minimum 100 becomes 50, then 100.
  if (min.type == LengthPercentage::Length || base_known) size = std::max(size, min.Resolve(base) - border_box);
  return non_negative(size);
}

// The displacement of a relatively positioned box. It is added to the offset only, so the space
// the box takes in the flow is unaffected. Left beats right and top beats bottom; `right: 10`
// alone moves the box by -10.
Vector2f relative_shift(const ComputedValues& v, Vector2f containing) {
  if (v.position() != Position::Relative) return {};
  Vector2f shift;
  if (v.left().type != LengthPercentageAuto::Auto) shift.x = v.left().Resolve(containing.x, 0.f);
  else if (v.right().type != LengthPercentageAuto::Auto) shift.x = -v.right().Resolve(containing.x, 0.f);
  if (v.top().type != LengthPercentageAuto::Auto) shift.y = v.top().Resolve(containing.y, 0.f);
  else if (v.bottom().type != LengthPercentageAuto::Auto) shift.y = -v.bottom().Resolve(containing.y, 0.f);
  return shift;
}

// Works byte by byte and keeps the byte length. Capitalize touches ASCII letters only: "3d model"
// becomes "3d Model", since the digit already started the first word.
String transform_text(const String& text, TextTransform transform) {
  if (transform == TextTransform::None) return text;
  String out = text;
  bool word_start = true;
  for (char& c : out) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (transform == TextTransform::Uppercase || (transform == TextTransform::Capitalize && word_start && alpha))
      c = char(std::toupper(static_cast<unsigned char>(c)));
    else if (transform == TextTransform::Lowercase)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    // Bytes with the high bit set belong to multi-byte UTF-8 characters and count as part of a
    // word; otherwise a letter following an accented one would be capitalized.
    word_start = !alpha && !(c & 0x80) && !(c >= '0' && c <= '9');
  }
  return out;
}

}  // namespace

// Everything one layout pass needs; absolutely positioned boxes wait in `absolutes` for the size
// of their containing block.
class LayoutPass {
 public:
  explicit LayoutPass(ElementDocument* document) : document_(document) {}

  // Sizes `e` and lays out its content. `containing` is the containing block's content size
  // (y < 0: unknown height); `width`/`height` force the content size when >= 0.
  void FormatBox(Element* e, Vector2f containing, float width, float height, bool shrink_to_fit);
  void FormatAbsolute(Element* e, Element* containing_element, Vector2f containing);

  ElementDocument* document_;
  // Used as a stack. FormatBox pushes a list before it lays out the children of a containing block
  // and pops it afterwards, and the document always pushes one, so `back()` is valid wherever
  // children are visited. A child can be listed twice when its parent's content is laid out again;
  // it is then simply formatted again.
  Vector<Vector<Element*>> absolutes_;  // one list per containing block being formatted
  // Elements that scroll: their offsets are kept within range once the pass is over, since a
  // flex item measured at its content height first has no range at all.
  Vector<Element*> scrollers_;

 private:
  friend class InlineFlow;
  friend class FlexLayout;
  // Lays out the children; returns the extent of the content.
  Vector2f FormatChildren(Element* e, float width, float height);
  Vector2f FormatFlow(Element* e, float width, float height);
  Vector2f FormatFlex(Element* e, float width, float height);
  // The border-box width `e` takes when given all the room it wants, plus margins.
  float MaxContentWidth(Element* e, Vector2f containing);
  // The document qualifies whatever its position property, which guarantees a last resort for
  // elements with no positioned ancestor.
  bool IsContainingBlock(Element* e) const {
    return e == document_ || IsPositioned(e);
  }
  // A counter rather than a flag, because measuring one element can lead to measuring others
  // inside it.
  int measuring_ = 0;  // inside MaxContentWidth: blocks count with their own content
};

// One line box at a time: words of text nodes and atomic inline boxes, broken at the width.
class InlineFlow {
 public:
  InlineFlow(LayoutPass& pass, Element* container, float width)
      : pass_(pass), container_(container), width_(width), align_(values(container).text_align()) {}

  void AddText(ElementText* text);
  void AddAtomic(Element* e, Vector2f outer_size);
  // Each start needs a matching AddInlineEnd, with the element's content added in between.
  // Touching `inline_boxes_` creates the entry at once, so that an inline element without content
  // still gets a box, of zero size, from PlaceInlineElements.
  void AddInlineStart(Element* e) {
    open_inlines_.push_back(e);
    inline_boxes_[e];
  }
  void AddInlineEnd() { open_inlines_.pop_back(); }
  void Break();
  // Closes the current line; the flow's height so far. A line that wraps is justified when the
  // container asks for it.
  float Finish(bool wrapped = false);
  // Moves the start of the next line below a block. The current line must have been closed with
  // Finish first, since its items have no position until then.
  void SetY(float y) { y_ = y; }
  float MaxWidth() const { return max_width_; }
  // Sets the boxes of inline elements from what their content covered.
  void PlaceInlineElements();

 private:
  // A piece of a line that is never split. Its horizontal position is unknown until Finish,
  // because alignment needs the width of the whole line.
  struct Item {
    Element* element;    // text node or atomic box
    String text;         // for text: the word with its trailing space
    float width;         // including trailing space
    // Kept apart from `width` so that a space at the end of a line neither forces a wrap nor
    // shifts aligned text.
    float trailing;      // width of the trailing space
    float ascent, descent;  // above and below the baseline, with half leading
    Vector2f size;       // atomic: outer size
    Vector<Element*> inlines;  // open inline elements around the item
  };
  void Push(Item item);

  LayoutPass& pass_;
  Element* container_;
  float width_;
  TextAlign align_;
  Vector<Item> items_;
  // Sum of the item widths on the open line, trailing spaces included.
  float line_width_ = 0.f;
  float y_ = 0.f;
  // Widest line so far without its trailing space and without the stretching of justified text;
  // shrink-to-fit relies on this natural width.
  float max_width_ = 0.f;
  bool after_space_ = true;  // collapsible space is dropped at a line start or after a space
  Vector<Element*> open_inlines_;
  // The rectangle an inline element's items cover over all its lines, relative to the container's
  // content box. While `any` is false, min and max mean nothing.
  struct Bounds {
    bool any = false;
    Vector2f min, max;
  };
  UnorderedMap<Element*, Bounds> inline_boxes_;
  // The text nodes met by this flow. The keys matter: they tell AddText whose old lines are
  // already cleared and PlaceInlineElements which nodes to position.
  UnorderedMap<ElementText*, bool> texts_seen_;
};

// Adds an item to the open line, closing the line first when the item does not fit.
void InlineFlow::Push(Item item) {
  item.inlines = open_inlines_;
  // The item's trailing space is left out of the test. In a width of 100, a line of 85 (its last
  // space included) and a word of 20 give 105, so the word moves to the next line.
  const float fit = line_width_ + item.width - item.trailing;
  const bool wraps = item.element->GetComputedValues().white_space() == WhiteSpace::Normal ||
                     item.element->GetComputedValues().white_space() == WhiteSpace::Prewrap ||
                     item.element->GetComputedValues().white_space() == WhiteSpace::Preline;
  // An item on an empty line is accepted whatever its width, so an overlong word overflows instead
  // of looping or being broken. The 0.01 absorbs rounding in summed widths, as when a box was
  // shrunk to exactly this text.
  if (!items_.empty() && wraps && fit > width_ + 0.01f) {
    Finish(true);
    // A space that began the moved word is dropped at the new line start.
  }
  line_width_ += item.width;
  items_.push_back(std::move(item));
}

// Cuts a text node into words and spaces and pushes them. State such as `after_space_` lives in
// the flow rather than in this call, so white space collapses across neighbouring nodes: "a "
// followed by " b" keeps one space.
void InlineFlow::AddText(ElementText* text) {
  const ComputedValues& v = values(text);
  // Finish appends to the node's lines, so those left from an earlier layout have to go before the
  // first item of this one.
  if (!texts_seen_[text]) {
    texts_seen_[text] = true;
    LayoutEngine::Lines(text).clear();
  }
  const FontFaceHandle font = FontEngine::GetFontFaceHandle(v);
  const FontMetrics& m = FontEngine::GetMetrics(font);
  const float line_height = v.line_height();
  // Half of the line height that the glyphs leave over goes above and half below. Ascent 12,
  // descent 4 and line height 20 give a half leading of 2, so the item reaches 14 above the
  // baseline and 6 below. A line height under 16 makes it negative and the lines move closer.
  const float half_leading = (line_height - (m.ascent + m.descent)) * 0.5f;
  const float ascent = m.ascent + half_leading, descent = line_height - ascent;
  const WhiteSpace ws = v.white_space();
  // The two flags are independent: pre-line is in both, so it collapses spaces and tabs yet still
  // breaks at newlines.
  const bool collapse_spaces = ws == WhiteSpace::Normal || ws == WhiteSpace::Nowrap || ws == WhiteSpace::Preline;
  const bool keep_newlines = ws == WhiteSpace::Pre || ws == WhiteSpace::Prewrap || ws == WhiteSpace::Preline;
  const float spacing = v.letter_spacing();
  // The case change has to come before measuring, as upper and lower case letters differ in width.
  const String content = transform_text(text->GetText(), v.text_transform());
  const float space_width = FontEngine::GetStringWidth(font, " ", spacing);

  size_t i = 0;
  const size_t n = content.size();
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < n) {
    // Tested before general white space, because a kept newline is also a space character and
    // would otherwise be swallowed by the run.
    if (content[i] == '\n' && keep_newlines) {
      Break();
      after_space_ = true;
      ++i;
      continue;
    }
    if (is_space(content[i])) {
      if (collapse_spaces) {
        while (i < n && is_space(content[i]) && !(content[i] == '\n' && keep_newlines)) ++i;
        // When a space has just been added, or the line is still empty, the whole run disappears.
        if (!after_space_) {
          // The space joins the preceding word when both come from the same node. After another
          // node or an atomic box it becomes an item of its own, so that it is stored in the text
          // node, and drawn in the font, it belongs to.
          if (!items_.empty() && items_.back().element == text && items_.back().trailing == 0.f) {
            items_.back().text += ' ';
            items_.back().width += space_width;
            items_.back().trailing = space_width;
            line_width_ += space_width;
          } else {
            Push({text, " ", space_width, space_width, ascent, descent, {}, {}});
          }
          after_space_ = true;
        }
      } else {
        // Preserved spaces: each run is an item of its own that may end a line.
        size_t j = i;
        while (j < n && (content[j] == ' ' || content[j] == '\t')) ++j;
        if (j == i) {  // a lone carriage return or form feed
          ++i;
          continue;
        }
        // A tab is laid out as a single space here: the run has as many spaces as it had bytes.
        String run(j - i, ' ');
        const float w = FontEngine::GetStringWidth(font, run, spacing);
        // With pre-wrap the entire run counts as trailing, so it may hang past the edge without
        // causing a wrap. With pre it counts as ordinary width.
        Push({text, run, w, ws == WhiteSpace::Prewrap ? w : 0.f, ascent, descent, {}, {}});
        i = j;
      }
      continue;
    }
    // A word runs to the next ASCII space character, so multi-byte UTF-8 characters are never cut.
    // It is pushed without a trailing space, which the next round of the loop adds if one follows.
    size_t j = i;
    while (j < n && !is_space(content[j])) ++j;
    String word = content.substr(i, j - i);
    const float w = FontEngine::GetStringWidth(font, word, spacing);
    Push({text, std::move(word), w, 0.f, ascent, descent, {}, {}});
    after_space_ = false;
    i = j;
  }
}

// The whole outer height goes above the baseline and nothing below, so the box's bottom margin
// edge rests on the baseline of the text around it.
void InlineFlow::AddAtomic(Element* e, Vector2f outer_size) {
  Push({e, {}, outer_size.x, 0.f, outer_size.y, 0.f, outer_size, {}});
  after_space_ = false;
}

// A forced break. It closes the line as not wrapped, so justified text leaves such a line at its
// natural width.
void InlineFlow::Break() {
  if (items_.empty()) {
    // An empty line still takes the container's line height.
    y_ += values(container_).line_height();
    return;
  }
  Finish();
}

// Closes the line in steps that depend on each other: drop the end space, find the common
// baseline, work out the alignment, then give every item its place. Calling it with no open line
// changes nothing and returns the current height, so callers need not check.
float InlineFlow::Finish(bool wrapped) {
  if (items_.empty()) return y_;
  // Collapsible space at the end of a line goes; preserved space hangs without counting.
  Item& last = items_.back();
  const WhiteSpace ws = values(last.element).white_space();
  // A collapsed space is exactly one character, so removing the last character of the text matches
  // the width taken off.
  if (last.trailing > 0.f && ws != WhiteSpace::Prewrap && ws != WhiteSpace::Pre) {
    last.text.pop_back();
    last.width -= last.trailing;
    line_width_ -= last.trailing;
    last.trailing = 0.f;
  }
  // Nonzero only for pre-wrap at this point: the hanging spaces stay in the item but are ignored
  // by alignment and by the line's width.
  float width = line_width_ - last.trailing;
  // The two maxima are taken separately and may come from different items. Text reaching 14 above
  // and 6 below beside an atomic box 30 high gives a line of 30 + 6 = 36.
  float ascent = 0.f, descent = 0.f;
  for (const Item& item : items_) {
    ascent = std::max(ascent, item.ascent);
    descent = std::max(descent, item.descent);
  }
  float x = 0.f;
  // Justified: the free space is shared out among the spaces that end words inside the line.
  float spread = 0.f;
  // With unbounded width there is no far edge to align to, so the line stays at 0.
  if (width_ < kUnbounded) {
    if (align_ == TextAlign::Right) x = width_ - width;
    else if (align_ == TextAlign::Center) x = (width_ - width) * 0.5f;
    else if (align_ == TextAlign::Justify && wrapped) {
      // The last item is skipped, as no word follows it on the line. In a width of 100, three
      // words taking 88 with two gaps get (100 - 88) / 2 = 6 extra at each gap.
      size_t gaps = 0;
      for (size_t i = 0; i + 1 < items_.size(); ++i) gaps += items_[i].trailing > 0.f ? 1 : 0;
      if (gaps > 0) spread = std::max(0.f, width_ - width) / float(gaps);
    }
  }
  const float baseline = y_ + ascent;
  ElementText* current = nullptr;
  bool spread_before = false;
  for (Item& item : items_) {
    const Vector2f top_left(x, baseline - item.ascent);
    const Vector2f bottom_right(x + item.width, baseline + item.descent);
    if (auto* text = LayoutEngine::IsText(item.element) ? static_cast<ElementText*>(item.element) : nullptr) {
      // Neighbouring items of one node merge into a single line entry. A gap widened by
      // justification ends the entry, because the next word no longer starts where the previous
      // text ends. Comparing the baselines exactly works since both are the same computed value
      // within a line.
      if (current == text && !spread_before && !LayoutEngine::Lines(text).empty() &&
          LayoutEngine::Lines(text).back().position.y == baseline) {
        LayoutEngine::Lines(text).back().text += item.text;
        LayoutEngine::Lines(text).back().width += item.width;
      } else {
        LayoutEngine::Lines(text).push_back({item.text, {x, baseline}, item.width});
      }
      current = text;
    } else {
      current = nullptr;
      Box box = item.element->GetBox();
      const Vector2f shift = relative_shift(values(item.element), {width_, -1.f});
      item.element->SetOffset({x + box.GetEdge(BoxArea::Margin, BoxEdge::Left) + shift.x,
                               top_left.y + box.GetEdge(BoxArea::Margin, BoxEdge::Top) + shift.y},
                              container_);
    }
    // Every inline element open around the item grows to cover it, so nested ones all get bounds
    // and one that wraps covers all of its lines.
    for (Element* open : item.inlines) {
      Bounds& b = inline_boxes_[open];
      if (!b.any) b = {true, top_left, bottom_right};
      b.min = {std::min(b.min.x, top_left.x), std::min(b.min.y, top_left.y)};
      b.max = {std::max(b.max.x, bottom_right.x), std::max(b.max.y, bottom_right.y)};
    }
    x += item.width;
    spread_before = spread > 0.f && item.trailing > 0.f;
    if (spread_before) x += spread;
  }
  // Records the width before alignment and spreading, so a right-aligned line does not look as
  // wide as its container.
  max_width_ = std::max(max_width_, width);
  y_ = baseline + descent;
  items_.clear();
  line_width_ = 0.f;
  after_space_ = true;
  return y_;
}

// Must run after the last Finish, when all line positions are known, and only once per flow, since
// it rebases those positions.
void InlineFlow::PlaceInlineElements() {
  // Line positions count from the content box while offsets count from the padding box; the
  // difference is the container's left and top padding.
  const Vector2f padding_origin(container_->GetBox().GetPosition(BoxArea::Content) -
                                container_->GetBox().GetPosition(BoxArea::Padding));
  // Text lines are kept relative to the text node's own box.
  for (auto& [text, seen] : texts_seen_) {
    // Starting from inverted extremes lets the first line set all four sides.
    Vector2f min(kUnbounded, kUnbounded), max(-kUnbounded, -kUnbounded);
    const FontMetrics& m = FontEngine::GetMetrics(FontEngine::GetFontFaceHandle(values(text)));
    for (const ElementText::Line& line : LayoutEngine::Lines(text)) {
      // The text box spans the font's ascent and descent, not the line height. A baseline at 14
      // with ascent 12 and descent 4 gives a box from 2 to 18, and the line's own position then
      // becomes 12.
      min = {std::min(min.x, line.position.x), std::min(min.y, line.position.y - m.ascent)};
      max = {std::max(max.x, line.position.x + line.width), std::max(max.y, line.position.y + m.descent)};
    }
    // Without lines the extremes would remain and give a huge negative size, so the box becomes
    // empty at the origin.
    if (LayoutEngine::Lines(text).empty()) min = max = {};
    for (ElementText::Line& line : LayoutEngine::Lines(text)) line.position -= min;
    text->SetBox(Box(max - min));
    text->SetOffset(padding_origin + min, container_);
    // Lines and their positions have changed, so geometry built from the old ones no longer
    // applies.
    text->DirtyGeometry();
  }
  for (auto& [element, b] : inline_boxes_) {
    Box box = element->GetBox();
    box.SetContent(b.any ? b.max - b.min : Vector2f());
    element->SetBox(box);
    element->SetOffset(padding_origin + (b.any ? b.min : Vector2f()), container_);
  }
}

// ---- boxes ----------------------------------------------------------------------------------------

float LayoutPass::MaxContentWidth(Element* e, Vector2f containing) {
  // Formats the element as if it had endless room and reads back the width it took. This leaves
  // the element and its descendants in that measured state, so the caller has to format it again
  // at its real size.
  ++measuring_;
  FormatBox(e, {kUnbounded, containing.y}, -1.f, -1.f, true);
  --measuring_;
  return e->GetBox().GetSize(BoxArea::Border).x + margins(e->GetBox(), true);
}

// Settles the width first, since the content's height depends on it, then lays out the children,
// then the height and automatic scroll bars. On return the element has its final box for this
// call; setting its offset is up to the caller.
void LayoutPass::FormatBox(Element* e, Vector2f containing, float width, float height, bool shrink_to_fit) {
  const ComputedValues& v = values(e);
  Box box;
  build_edges(v, containing.x, box);
  const float pb_x = padding_border(box, true);

  Vector2f intrinsic;
  float ratio = 0.f;
  const bool replaced = e->GetIntrinsicDimensions(intrinsic, ratio);

  float w = width >= 0.f ? width : to_content(v, box, true, v.width(), containing.x);
  float h = height >= 0.f ? height : to_content(v, box, false, v.height(), containing.y);
  // A missing dimension follows from the other through the ratio: an image of 200 x 100 (ratio 2)
  // with height 50 becomes 100 wide. A ratio of 0 means none, and the intrinsic value is used as
  // it is.
  if (replaced) {
    if (w < 0.f && h < 0.f) w = intrinsic.x, h = intrinsic.y;
    else if (w < 0.f) w = ratio > 0.f ? h * ratio : intrinsic.x;
    else if (h < 0.f) h = ratio > 0.f ? w / ratio : intrinsic.y;
  }
  const float available = non_negative(containing.x - pb_x - margins(box, true));
  const bool auto_width = w < 0.f;
  if (auto_width) w = available;
  w = clamp_size(v, box, true, w, containing.x);

  const bool is_container = IsContainingBlock(e);
  // Has to be in place before the children are visited, so that absolute descendants queue up here
  // and not with an ancestor.
  if (is_container) absolutes_.emplace_back();

  // Reserve room for scroll bars the element shows.
  const Overflow ox = v.overflow_x(), oy = v.overflow_y();
  Vector2f bar;
  // `Scroll` reserves the room before the first layout whether or not the content overflows;
  // `Auto` is decided further down, once the extent is known.
  if (oy == Overflow::Scroll) bar.x = LayoutEngine::ScrollbarSize(e).x;
  if (ox == Overflow::Scroll) bar.y = LayoutEngine::ScrollbarSize(e).y;

  // Children read the edges from the box; the content size follows once they are placed.
  e->SetBox(box);
  Vector2f extent;
  if (!replaced) {
    extent = FormatChildren(e, non_negative(w - bar.x), h >= 0.f ? non_negative(h - bar.y) : -1.f);
    // With 500 available and content 120 wide, the box becomes 120. The second layout is needed
    // because centring, right alignment, auto margins and percentages were worked out against 500.
    if (auto_width && shrink_to_fit && extent.x + bar.x < w) {
      w = clamp_size(v, box, true, extent.x + bar.x, containing.x);
      // Left-aligned text alone stays where it is at the narrower width.
      bool text_only = v.text_align() == TextAlign::Left;
      for (int i = 0; text_only && i < e->GetNumChildren(true); ++i) text_only = LayoutEngine::IsText(e->GetChild(i));
      if (!text_only) extent = FormatChildren(e, non_negative(w - bar.x), h >= 0.f ? non_negative(h - bar.y) : -1.f);
    }
    float content_h = h >= 0.f ? h : extent.y + bar.y;
    content_h = clamp_size(v, box, false, content_h, containing.y);
    // An automatic scroll bar appears when the content does not fit, and takes room from it.
    if (oy == Overflow::Auto && bar.x == 0.f && extent.y > content_h - bar.y + 0.5f) {
      bar.x = LayoutEngine::ScrollbarSize(e).x;
      // A thickness of 0 leaves no bar to make room for, so the second layout is skipped.
      if (bar.x > 0.f) extent = FormatChildren(e, non_negative(w - bar.x), h >= 0.f ? non_negative(h - bar.y) : -1.f);
    }
    if (ox == Overflow::Auto && bar.y == 0.f && extent.x > w - bar.x + 0.5f) {
      bar.y = LayoutEngine::ScrollbarSize(e).y;
      // With an automatic height the box grows by the bar, so content 100 high and a bar of 12
      // give 112. A fixed height stays and the bar covers part of it.
      if (h < 0.f) content_h = clamp_size(v, box, false, extent.y + bar.y, containing.y);
    }
    h = content_h;
  } else {
    h = clamp_size(v, box, false, std::max(h, 0.f), containing.y);
  }
  // The content size includes the room taken by scroll bars. That is why the scroll size adds the
  // bars as well: both sides of the later comparison then contain them.
  box.SetContent({w, h});
  e->SetBox(box);

  // Scroll range: the content plus the padding that follows it.
  LayoutEngine::SetScrollSize(e, {extent.x + box.GetEdge(BoxArea::Padding, BoxEdge::Left) +
                         box.GetEdge(BoxArea::Padding, BoxEdge::Right) + bar.x,
                     extent.y + box.GetEdge(BoxArea::Padding, BoxEdge::Top) +
                         box.GetEdge(BoxArea::Padding, BoxEdge::Bottom) + bar.y});
  // Every element whose overflow is not visible gets its scroll offsets checked again at the end
  // of the pass, even one that shows no bar.
  const bool scrolls = ox != Overflow::Visible || oy != Overflow::Visible;
  if (scrolls) scrollers_.push_back(e);
  // Registers the element for UpdateScrollbars. Otherwise bars that exist from an earlier layout
  // are collapsed to an empty box, or they would keep their old size.
  if (bar.x > 0.f || bar.y > 0.f) LayoutEngine::ScrollContainers(document_).push_back(e);
  else
    for (int axis = 0; axis < 2; ++axis)
      if (Element* bar = scrollbar(e, axis)) bar->SetBox(Box());

  if (is_container) {
    // The list is taken out and popped before it is walked, because formatting these children
    // pushes further lists onto `absolutes_`, which may move its storage.
    Vector<Element*> pending = std::move(absolutes_.back());
    absolutes_.pop_back();
    // Absolute children are placed against the padding box, whose size is known only now.
    const Vector2f padding_size = box.GetSize(BoxArea::Padding);
    for (Element* child : pending) FormatAbsolute(child, e, padding_size);
  }
  // Comes last, when the element's own box and those of everything inside it are set.
  LayoutEngine::CallOnLayout(e);
}

void LayoutPass::FormatAbsolute(Element* e, Element* containing_element, Vector2f cb) {
  const ComputedValues& v = values(e);
  Box box;
  build_edges(v, cb.x, box);
  const bool has_left = v.left().type != LengthPercentageAuto::Auto, has_right = v.right().type != LengthPercentageAuto::Auto;
  const bool has_top = v.top().type != LengthPercentageAuto::Auto, has_bottom = v.bottom().type != LengthPercentageAuto::Auto;
  const float left = v.left().Resolve(cb.x, 0.f), right = v.right().Resolve(cb.x, 0.f);
  const float top = v.top().Resolve(cb.y, 0.f), bottom = v.bottom().Resolve(cb.y, 0.f);
  float w = to_content(v, box, true, v.width(), cb.x);
  float h = to_content(v, box, false, v.height(), cb.y);
  // Opposite edges together determine an automatic size: in a block of 300 with left 20, right 30
  // and 10 of padding and border, the content is 300 - 50 - 10 = 240 wide.
  if (w < 0.f && has_left && has_right) w = non_negative(cb.x - left - right - margins(box, true) - padding_border(box, true));
  if (h < 0.f && has_top && has_bottom) h = non_negative(cb.y - top - bottom - margins(box, false) - padding_border(box, false));
  Vector2f containing = cb;
  if (w < 0.f) {
    // One given edge reduces the room: left 20 in a block of 300 leaves 280.
    containing.x = has_left ? non_negative(cb.x - left) : has_right ? non_negative(cb.x - right) : cb.x;
    // Shrink to fit: the content's own width, blocks inside it included, up to the room there is.
    if (measuring_ == 0) {
      // With 270 of room, content that prefers 120 gets 120 and content that prefers 400 is held
      // to 270 and wraps. The measured width includes margins, padding and border, so these come
      // off to give a content width.
      const float room = non_negative(containing.x - margins(box, true) - padding_border(box, true));
      const float preferred = MaxContentWidth(e, {containing.x, cb.y}) - margins(box, true) - padding_border(box, true);
      w = std::min(room, non_negative(preferred));
    }
  }
  // Shrinking in FormatBox itself is left for the case where an outer element is being measured
  // and no separate measurement was made.
  FormatBox(e, {containing.x, cb.y}, w, h, w < 0.f);
  // The size is read back rather than taken from `w` and `h`, as limits and content may have
  // changed it.
  const Box& placed = e->GetBox();
  const Vector2f size = placed.GetSize(BoxArea::Border);
  const float ml = placed.GetEdge(BoxArea::Margin, BoxEdge::Left), mr = placed.GetEdge(BoxArea::Margin, BoxEdge::Right);
  const float mt = placed.GetEdge(BoxArea::Margin, BoxEdge::Top), mb = placed.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
  Vector2f offset;
  // Left wins when both edges are given. With right alone, a block of 300, right 30, right margin
  // 5 and a box 100 wide give 165. With neither edge the box goes to the containing block's
  // padding corner plus its margin.
  offset.x = has_left ? left + ml : has_right ? cb.x - right - mr - size.x : ml;
  offset.y = has_top ? top + mt : has_bottom ? cb.y - bottom - mb - size.y : mt;
  e->SetOffset(offset, containing_element);
}

Vector2f LayoutPass::FormatChildren(Element* e, float width, float height) {
  const Display d = values(e).display();
  if (d == Display::Flex || d == Display::InlineFlex) return FormatFlex(e, width, height);
  return FormatFlow(e, width, height);
}

// Runs inline content and blocks through one vertical position: lines are collected by `flow`, and
// each block closes the open line and is stacked under it. `e` must already carry its edges, since
// the origin of the content is read from its box.
Vector2f LayoutPass::FormatFlow(Element* e, float width, float height) {
  const Box& edges = e->GetBox();
  const Vector2f content_origin(edges.GetEdge(BoxArea::Padding, BoxEdge::Left), edges.GetEdge(BoxArea::Padding, BoxEdge::Top));
  InlineFlow flow(*this, e, width);
  float y = 0.f, max_width = 0.f;
  const Vector2f containing(width, height);

  // Recursive, because the children of an inline element feed the same flow as their parent. The
  // order of the tests matters: hidden and out-of-flow elements have to be caught before the
  // display type decides how a child takes part.
  std::function<void(Element*)> add = [&](Element* child) {
    if (is_scrollbar(child)) return;
    const ComputedValues& v = values(child);
    if (v.display() == Display::None) {
      // Clears what an earlier layout may have left from when the element was still shown.
      child->SetBox(Box());
      child->SetOffset({}, e);
      return;
    }
    if (is_out_of_flow(v)) {
      absolutes_.back().push_back(child);
      return;
    }
    if (LayoutEngine::IsText(child)) {
      flow.AddText(static_cast<ElementText*>(child));
      return;
    }
    if (child->GetTagName() == "br") {
      flow.Break();
      child->SetBox(Box());
      return;
    }
    const Display cd = v.display();
    // An inline element gets no box of its own at this stage; PlaceInlineElements derives it from
    // the items pushed between start and end. A block found inside it still stacks in the outer
    // container `e`.
    if (cd == Display::Inline && !is_replaced(child)) {
      flow.AddInlineStart(child);
      for (int i = 0; i < child->GetNumChildren(true); ++i) add(child->GetChild(i));
      flow.AddInlineEnd();
      return;
    }
    if (!is_block_level(cd)) {
      // Atomic inline: inline-block, inline-flex, inline tables and replaced elements.
      FormatBox(child, containing, -1.f, -1.f, true);
      const Box& b = child->GetBox();
      // The flow works with outer sizes, so the margins keep neighbours away.
      flow.AddAtomic(child, b.GetSize(BoxArea::Border) + Vector2f(margins(b, true), margins(b, false)));
      return;
    }
    // A block: close the line in progress and stack it below. While a container is measured
    // for its max-content width, the block counts with its own content, not the unbounded width.
    y = flow.Finish();
    FormatBox(child, containing, -1.f, -1.f, measuring_ > 0);
    const Box& b = child->GetBox();
    float x = b.GetEdge(BoxArea::Margin, BoxEdge::Left);
    // Auto margins centre (or push) a block narrower than its container.
    const float free = width - b.GetSize(BoxArea::Border).x - margins(b, true);
    const bool auto_l = v.margin_left().type == LengthPercentageAuto::Auto, auto_r = v.margin_right().type == LengthPercentageAuto::Auto;
    // A block 300 wide in a container of 400 with both margins auto starts at 50, and with only
    // the left one auto at 100. An auto right margin alone needs nothing, since blocks start at
    // the left anyway. Unbounded width is left out, as its free space is not real.
    if (free > 0.f && width < kUnbounded) {
      if (auto_l && auto_r) x += free * 0.5f;
      else if (auto_l) x += free;
    }
    const Vector2f shift = relative_shift(v, containing);
    child->SetOffset(content_origin + Vector2f(x, y + b.GetEdge(BoxArea::Margin, BoxEdge::Top)) + shift, e);
    // Vertical margins add up and do not collapse: a bottom margin of 10 followed by a top margin
    // of 20 leaves 30 between two blocks.
    y += b.GetSize(BoxArea::Border).y + margins(b, false);
    max_width = std::max(max_width, b.GetSize(BoxArea::Border).x + margins(b, true));
    flow.SetY(y);
  };
  for (int i = 0; i < e->GetNumChildren(true); ++i) add(e->GetChild(i));
  y = flow.Finish();
  // Needs the Finish before it, or the items of the last line would be missing from the boxes.
  flow.PlaceInlineElements();
  return {std::max(max_width, flow.MaxWidth()), y};
}

namespace {

// Distance from the top of e's border box to the baseline of its first line of text, searched
// through its in-flow content; the bottom of its border box when it holds no text.
float first_baseline(Element* e) {
  struct Search {
    static bool in(Element* e, Element* item, float& out) {
      // Called without `true`, so children outside the document's own content, such as scroll
      // bars, are not searched.
      for (int i = 0; i < e->GetNumChildren(); ++i) {
        Element* child = e->GetChild(i);
        if (LayoutEngine::IsText(child)) {
          const auto& lines = LayoutEngine::Lines(static_cast<ElementText*>(child));
          // A node without lines, such as one of collapsed white space only, has no baseline, so
          // the search goes on to the next sibling.
          if (lines.empty()) continue;
          // Line positions count from the text node's own box, so the distance between the two
          // absolute offsets is added. Both elements must have been formatted and given offsets
          // already.
          out = child->GetAbsoluteOffset(BoxArea::Border).y + lines.front().position.y -
                item->GetAbsoluteOffset(BoxArea::Border).y;
          return true;
        }
        const ComputedValues& v = values(child);
        if (v.display() == Display::None || is_out_of_flow(v)) continue;
        if (in(child, item, out)) return true;
      }
      return false;
    }
  };
  float baseline = 0.f;
  return Search::in(e, e, baseline) ? baseline : e->GetBox().GetSize(BoxArea::Border).y;
}

}  // namespace

// One flex container's layout, in the steps of the flexbox algorithm: the items with their flex
// base sizes, the flexible lengths, the cross sizes, baseline alignment, then the positions.
class FlexLayout {
 public:
  FlexLayout(LayoutPass& pass, Element* e, float width, float height)
      : pass_(pass),
        e_(e),
        cv_(values(e)),
        row_(cv_.flex_direction() == FlexDirection::Row || cv_.flex_direction() == FlexDirection::RowReverse),
        reverse_(cv_.flex_direction() == FlexDirection::RowReverse ||
                 cv_.flex_direction() == FlexDirection::ColumnReverse),
        content_origin_(e->GetBox().GetEdge(BoxArea::Padding, BoxEdge::Left),
                        e->GetBox().GetEdge(BoxArea::Padding, BoxEdge::Top)),
        width_(width),
        containing_(width, height),
        main_space_(row_ ? width : height),
        main_known_(main_space_ >= 0.f && main_space_ < kUnbounded),
        cross_space_(row_ ? height : width),
        cross_known_(cross_space_ >= 0.f && cross_space_ < kUnbounded),
        gap_(row_ ? cv_.column_gap().Resolve(width) : cv_.row_gap().Resolve(height < 0.f ? 0.f : height)) {}

  void CollectItems();
  void ResolveFlexibleLengths();
  void SizeCrossAxis();
  void AlignBaselines();
  // Places the items along both axes; the content's extent.
  Vector2f Place();

 private:
  // Working state of one item. `edges` is built before the item is first formatted, and all sizes
  // are content sizes along the main axis.
  struct Item {
    Element* e;
    Box edges;
    // `base` stays fixed as the starting point of sharing, while `size` begins as the base held
    // within the limits and ends as the final length. `max` is kUnbounded when no maximum applies.
    float base, size, min, max;
    float outer_extra;  // margins, padding and border along the main axis
    float target = 0.f;  // the size a round of sharing wanted, before the limits
    bool frozen = false;
  };

  // Gaps lie only between items: three items with a gap of 10 give 20.
  float Gaps() const { return items_.empty() ? 0.f : gap_ * float(items_.size() - 1); }
  // The item's content size along the main axis when nothing flexes it.
  float BaseSize(Element* child, const ComputedValues& v, const Item& item);
  void FormatItem(Item& it, float cross);

  LayoutPass& pass_;
  Element* e_;
  const ComputedValues& cv_;
  // Members are initialised in the order they are declared, and the main and cross spaces and the
  // gap are picked by `row_`, as the known flags are by the spaces. Moving these fields would make
  // them read values not yet set.
  const bool row_, reverse_;
  const Vector2f content_origin_;
  const float width_;
  const Vector2f containing_;
  const float main_space_;
  const bool main_known_;
  const float cross_space_;
  const bool cross_known_;
  const float gap_;
  Vector<Item> items_;
  float cross_ = 0.f;
  bool by_baseline_ = false;
  // Runs parallel to `items_`, index by index, and is filled only when `by_baseline_` is true.
  Vector<float> baselines_;
  float max_baseline_ = 0.f;
};

// Tries the flex basis, then the specified width or height, then the content itself. A percentage
// basis counts as absent while the main size is unknown.
float FlexLayout::BaseSize(Element* child, const ComputedValues& v, const Item& item) {
  float base = -1.f;
  const LengthPercentageAuto basis = v.flex_basis();
  if (basis.type == LengthPercentageAuto::Length || (basis.type == LengthPercentageAuto::Percentage && main_known_)) {
    base = basis.Resolve(main_space_, 0.f);
    if (v.box_sizing() == BoxSizing::BorderBox) base = non_negative(base - padding_border(item.edges, row_));
  }
  if (base < 0.f) base = to_content(v, item.edges, row_, row_ ? v.width() : v.height(), main_space_);
  if (base < 0.f) {
    if (row_) {
      // The measured width is an outer one, so the item's margins, padding and border come off.
      // `outer_extra` must therefore be set before this call.
      base = pass_.MaxContentWidth(child, containing_) - item.outer_extra;
    } else {
      const float w = to_content(v, item.edges, true, v.width(), width_);
      // In a column the content height depends on the width, so the item is formatted at its own
      // width or the container's, and the resulting height is read back.
      pass_.FormatBox(child, containing_, w >= 0.f ? w : non_negative(width_ - padding_border(item.edges, true) - margins(item.edges, true)), -1.f, w < 0.f && !cross_known_);
      base = child->GetBox().GetSize(BoxArea::Content).y;
    }
  }
  return base;
}

// Gathers the in-flow children with their base sizes and limits. Absolute children are queued as
// in FormatFlow and take no part in sharing space.
void FlexLayout::CollectItems() {
  for (int i = 0; i < e_->GetNumChildren(true); ++i) {
    Element* child = e_->GetChild(i);
    if (is_scrollbar(child)) continue;
    const ComputedValues& v = values(child);
    if (v.display() == Display::None) {
      child->SetBox(Box());
      continue;
    }
    if (is_out_of_flow(v)) {
      pass_.absolutes_.back().push_back(child);
      continue;
    }
    Item item{child, {}, 0, 0, 0, kUnbounded, 0};
    build_edges(v, width_, item.edges);
    item.outer_extra = padding_border(item.edges, row_) + margins(item.edges, row_);
    item.base = non_negative(BaseSize(child, v, item));
    // Clamping the two extremes yields the limits as content sizes. When the minimum exceeds the
    // maximum, as with 100 and 50, both come out as 100, so `min` is never above `max`.
    item.min = clamp_size(v, item.edges, row_, 0.f, main_space_);
    item.max = clamp_size(v, item.edges, row_, kUnbounded, main_space_);
    item.size = std::max(item.min, std::min(item.base, item.max));  // the hypothetical main size
    items_.push_back(item);
  }
}

// The free space is what the flex base sizes leave; each round shares it out among the unfrozen
// items and then freezes those whose limits were hit, only the minimum ones or only the maximum
// ones by the sign of the total violation (all of them when it is zero).
void FlexLayout::ResolveFlexibleLengths() {
  // Without a definite main size there is no space to share, and the items keep their hypothetical
  // sizes.
  if (!main_known_ || items_.empty()) return;
  const float gaps = Gaps();
  float hypothetical = gaps;
  for (const Item& it : items_) hypothetical += it.size + it.outer_extra;
  // The direction is decided once from the hypothetical sizes and holds for all rounds.
  const bool grow = hypothetical < main_space_;
  auto factor = [&](const Item& it) { return grow ? values(it.e).flex_grow() : values(it.e).flex_shrink(); };
  // Items start out frozen at their hypothetical size when their factor is zero or when a limit
  // has already moved them against the direction: an item cut down by its maximum cannot grow.
  for (Item& it : items_)
    it.frozen = !(factor(it) > 0.f) || (grow ? it.base > it.size : it.base < it.size);
  auto free_space = [&] {
    float used = gaps;
    for (const Item& it : items_) used += (it.frozen ? it.size : it.base) + it.outer_extra;
    return main_space_ - used;
  };
  const float initial_free = free_space();
  // In a space of 300, two items of base 50 with grow factors 1 and 3 share 200 and aim for 100
  // and 200. If the second has a maximum of 120, the total violation is -80 and it alone is
  // frozen. The next round has 300 - 120 - 50 = 130 left, and the first item ends at 180. Each
  // round freezes at least one item, so the loop ends.
  for (;;) {
    float factors = 0.f, scaled = 0.f;
    bool open = false;
    for (const Item& it : items_)
      if (!it.frozen) {
        open = true;
        factors += factor(it);
        // Shrinking is weighted by base size, so large items give up more: bases 300 and 100 with
        // equal factors in a space of 300 lose 75 and 25. When every base is 0 the sum is 0 and
        // nothing is taken off, which avoids dividing by it.
        scaled += factor(it) * it.base;
      }
    if (!open) break;
    float free = free_space();
    // Factors that add up to less than one take only that share of the space.
    if (factors < 1.f && std::abs(initial_free * factors) < std::abs(free)) free = initial_free * factors;
    float violation = 0.f;
    for (Item& it : items_) {
      if (it.frozen) continue;
      it.target = it.base;
      if (grow) it.target += free * factor(it) / factors;
      else if (scaled > 0.f) it.target += free * factor(it) * it.base / scaled;
      it.size = std::max(it.min, std::min(it.target, it.max));
      violation += it.size - it.target;
    }
    for (Item& it : items_) {
      if (it.frozen) continue;
      if (violation == 0.f || (violation > 0.f ? it.size > it.target : it.size < it.target)) it.frozen = true;
    }
  }
}

// Formats an item at its main size. `cross` is the cross size to stretch to; if it is unknown, or
// the item has a cross size of its own, the item finds its cross size itself.
void FlexLayout::FormatItem(Item& it, float cross) {
  const ComputedValues& v = values(it.e);
  const bool stretch = cv_.align_items() == AlignItems::Stretch &&
                       (row_ ? v.height() : v.width()).type == LengthPercentageAuto::Auto;
  float forced_cross = -1.f;
  // The cross size is an outer measure, so the item's margins, padding and border come off before
  // its own limits apply.
  if (stretch && cross >= 0.f && cross < kUnbounded)
    forced_cross = clamp_size(v, it.edges, !row_, non_negative(cross - padding_border(it.edges, !row_) - margins(it.edges, !row_)), cross);
  if (row_) pass_.FormatBox(it.e, containing_, it.size, forced_cross, false);
  else pass_.FormatBox(it.e, containing_, forced_cross, it.size, forced_cross < 0.f);
}

// Lays every item out at its main size; stretched items again at the line's cross size.
void FlexLayout::SizeCrossAxis() {
  float cross_extent = 0.f;
  for (Item& it : items_) {
    FormatItem(it, cross_space_);
    const Box& b = it.e->GetBox();
    cross_extent = std::max(cross_extent, (row_ ? b.GetSize(BoxArea::Border).y : b.GetSize(BoxArea::Border).x) + margins(b, !row_));
  }
  // A definite cross size is used even when an item is larger, so such an item overflows.
  cross_ = cross_known_ ? cross_space_ : cross_extent;
  // With a known cross size the first round has already stretched the items, so only a size found
  // from the content needs this second one.
  if (!cross_known_ && cv_.align_items() == AlignItems::Stretch)
    for (Item& it : items_) FormatItem(it, cross_);
}

// Along a row, every item's first baseline, from its margin-box top, meets the lowest of them.
// In a column it is start alignment.
void FlexLayout::AlignBaselines() {
  by_baseline_ = row_ && cv_.align_items() == AlignItems::Baseline;
  if (!by_baseline_) return;
  for (const Item& it : items_) {
    baselines_.push_back(it.e->GetBox().GetEdge(BoxArea::Margin, BoxEdge::Top) + first_baseline(it.e));
    max_baseline_ = std::max(max_baseline_, baselines_.back());
  }
  // Moving items down to a common baseline can need more room than the tallest one. With baselines
  // 30 and 10 and heights 40 and 35, the second item moves down 20 and ends at 55, so the cross
  // size grows from 40 to 55.
  if (!cross_known_) {
    for (size_t i = 0; i < items_.size(); ++i) {
      const Box& b = items_[i].e->GetBox();
      cross_ = std::max(cross_, max_baseline_ - baselines_[i] + b.GetSize(BoxArea::Border).y + margins(b, false));
    }
  }
}

Vector2f FlexLayout::Place() {
  float used = Gaps();
  for (const Item& it : items_) used += it.size + it.outer_extra;
  const float main = main_known_ ? main_space_ : used;
  // Never negative, so items that overflow start at the leading edge under every justification.
  const float free = non_negative(main - used);
  float lead = 0.f, between = gap_;
  const size_t n = items_.size();
  // With 60 free and three items, space-between adds 30 to each gap; space-around leads with 10
  // and adds 20; space-evenly leads with 15 and adds 15. The configured gap is always kept on top
  // of that.
  switch (cv_.justify_content()) {
    case JustifyContent::FlexStart: break;
    case JustifyContent::FlexEnd: lead = free; break;
    case JustifyContent::Center: lead = free * 0.5f; break;
    case JustifyContent::SpaceBetween: if (n > 1) between += free / float(n - 1); else lead = 0.f; break;
    case JustifyContent::SpaceAround: if (n) { lead = free / float(n) * 0.5f; between += free / float(n); } break;
    case JustifyContent::SpaceEvenly: if (n) { lead = free / float(n + 1); between += free / float(n + 1); } break;
  }
  float pos = lead;
  for (size_t index = 0; index < items_.size(); ++index) {
    Item& it = items_[index];
    const Box& b = it.e->GetBox();
    const Vector2f border = b.GetSize(BoxArea::Border);
    const float main_size = row_ ? border.x : border.y;
    const float lead_margin = row_ ? b.GetEdge(BoxArea::Margin, BoxEdge::Left) : b.GetEdge(BoxArea::Margin, BoxEdge::Top);
    const float trail_margin = row_ ? b.GetEdge(BoxArea::Margin, BoxEdge::Right) : b.GetEdge(BoxArea::Margin, BoxEdge::Bottom);
    float m = pos + lead_margin;
    // Reverse directions mirror the position within the main size: in 300, an item 100 long at
    // position 0 goes to 200.
    if (reverse_) m = main - m - main_size;
    const float item_cross = row_ ? border.y + margins(b, false) : border.x + margins(b, true);
    float c = 0.f;
    // FlexStart and Stretch both stay at 0. The result is negative for an item larger than the
    // line, which then sticks out at the start, or on both sides when centred.
    switch (cv_.align_items()) {
      case AlignItems::FlexEnd: c = cross_ - item_cross; break;
      case AlignItems::Center: c = (cross_ - item_cross) * 0.5f; break;
      case AlignItems::Baseline: if (by_baseline_) c = max_baseline_ - baselines_[index]; break;
      default: break;
    }
    c += row_ ? b.GetEdge(BoxArea::Margin, BoxEdge::Top) : b.GetEdge(BoxArea::Margin, BoxEdge::Left);
    const Vector2f shift = relative_shift(values(it.e), containing_);
    it.e->SetOffset(content_origin_ + (row_ ? Vector2f(m, c) : Vector2f(c, m)) + shift, e_);
    pos += lead_margin + main_size + trail_margin + between;
  }
  // The content's extent along the main axis is what the items take, so a flex box sized to
  // fit its content (absolute, inline or measured) shrinks to them.
  return row_ ? Vector2f(used, cross_) : Vector2f(cross_, used);
}

// The order is fixed: each step reads what the previous ones stored in the items, and baselines in
// particular need the items formatted at their final sizes.
Vector2f LayoutPass::FormatFlex(Element* e, float width, float height) {
  FlexLayout flex(*this, e, width, height);
  flex.CollectItems();
  flex.ResolveFlexibleLengths();
  flex.SizeCrossAxis();
  flex.AlignBaselines();
  return flex.Place();
}

// ---- entry points ---------------------------------------------------------------------------------

Vector2f LayoutEngine::ScrollbarSize(Element* element) {
  // Returns the width of the vertical bar in x and the height of the horizontal bar in y. Both
  // bars are created on first use as children outside the normal content, so merely asking for the
  // size adds elements. A thickness not given as a length counts as 0, which means no bar is
  // shown.
  Vector2f size;
  for (int axis = 0; axis < 2; ++axis) {
    Element* bar = scrollbar(element, axis);
    if (!bar) bar = element->AppendChild(ElementPtr(new ElementScrollbar(kScrollbarTags[axis])), false);
    const ComputedValues& v = bar->GetComputedValues();
    const LengthPercentageAuto extent = axis == 0 ? v.width() : v.height();
    (axis == 0 ? size.x : size.y) = extent.type == LengthPercentageAuto::Length ? extent.value : 0.f;
  }
  return size;
}

void LayoutEngine::UpdateLayout(ElementDocument* document, Vector2f size) {
  if (!document->layout_dirty_) return;
  // FormatBox fills this list anew during the pass, so entries of the previous layout have to go
  // first.
  document->scroll_containers_.clear();
  LayoutPass pass(document);
  const ComputedValues& v = values(document);
  Box box;
  build_edges(v, size.x, box);
  const float w = to_content(v, box, true, v.width(), size.x);
  const float h = to_content(v, box, false, v.height(), size.y);
  pass.FormatBox(document, size, w, h, false);
  // Setting an offset to its current value brings it back into range. This waits until the end of
  // the pass because ranges from intermediate formatting could cut off a valid offset.
  for (Element* e : pass.scrollers_) {
    e->SetScrollLeft(e->GetScrollLeft());
    e->SetScrollTop(e->GetScrollTop());
  }
  document->SetOffset({box.GetEdge(BoxArea::Margin, BoxEdge::Left), box.GetEdge(BoxArea::Margin, BoxEdge::Top)}, nullptr);
  // Has to be cleared before the next call, which returns at once while the flag is set.
  document->layout_dirty_ = false;
  UpdateScrollbars(document);
}

// Needs only the finished layout and the current scroll offsets, so it can also run on its own
// without a new layout.
void LayoutEngine::UpdateScrollbars(ElementDocument* document) {
  // A pending layout may have removed elements the list still names; it rebuilds the list.
  if (document->layout_dirty_) return;
  for (Element* e : document->scroll_containers_) {
    const Vector2f bars = ScrollbarSize(e);
    const Vector2f origin = e->GetAbsoluteOffset(BoxArea::Padding);
    const Vector2f client(e->GetClientWidth(), e->GetClientHeight());
    const Vector2f scroll_size(e->GetScrollWidth(), e->GetScrollHeight());
    for (int axis = 0; axis < 2; ++axis) {
      Element* bar = scrollbar(e, axis);
      const float thickness = axis == 0 ? bars.x : bars.y;
      const Overflow o = axis == 0 ? values(e).overflow_y() : values(e).overflow_x();
      const float visible = axis == 0 ? client.y : client.x, total = axis == 0 ? scroll_size.y : scroll_size.x;
      // The same half-pixel tolerance as in FormatBox, so that both agree on whether content
      // overflows.
      const bool shown = thickness > 0.f && (o == Overflow::Scroll || (o == Overflow::Auto && total > visible + 0.5f));
      if (!bar) continue;
      if (!shown) {
        bar->SetBox(Box());
        continue;
      }
      // The bar runs along the padding edge, leaving the corner to the other bar.
      const float length = axis == 0 ? client.y - bars.y : client.x - bars.x;
      const Vector2f size = axis == 0 ? Vector2f(thickness, length) : Vector2f(length, thickness);
      bar->SetBox(Box(size));
      // The offset is absolute, with no parent given, so the bar does not move along with the
      // content it scrolls.
      bar->SetOffset(axis == 0 ? origin + Vector2f(client.x - thickness, 0.f) : origin + Vector2f(0.f, client.y - thickness), nullptr);
      // All four parts must exist in the bar, as their computed values are read below.
      Element* const parts[4] = {FindPart(bar, "slidertrack"), FindPart(bar, "sliderbar"),
                                 FindPart(bar, "sliderarrowdec"), FindPart(bar, "sliderarrowinc")};
      float arrow[2] = {0.f, 0.f};
      for (int k = 0; k < 2; ++k) {
        const LengthPercentageAuto s = axis == 0 ? values(parts[2 + k]).height() : values(parts[2 + k]).width();
        arrow[k] = s.type == LengthPercentageAuto::Length ? s.value : 0.f;
      }
      // A bar 200 long with two arrows of 10 leaves a track of 180.
      const float track = non_negative(length - arrow[0] - arrow[1]);
      const float scroll = axis == 0 ? e->GetScrollTop() : e->GetScrollLeft();
      const float range = non_negative(total - visible);
      // The handle takes the share of the track that is visible: with a track of 180 and 200
      // visible out of 800, it is 45 long. The minimum keeps it usable for very long content, and
      // the track length caps it in turn.
      float bar_length = total > 0.f ? track * std::min(1.f, visible / total) : track;
      const LengthPercentage min = axis == 0 ? values(parts[1]).min_height() : values(parts[1]).min_width();
      bar_length = std::min(track, std::max(bar_length, min.Resolve(track)));
      // The handle travels over the part of the track it does not fill. Scrolled 300 out of a
      // range of 600, it sits at 10 + (180 - 45) * 300 / 600 = 77.5. Without a range it rests at
      // the start, which also avoids dividing by zero.
      const float bar_pos = arrow[0] + (range > 0.f ? (track - bar_length) * scroll / range : 0.f);
      // Positions a part along the bar at the bar's full thickness, relative to the bar itself.
      auto place = [&](Element* part, float at, float len) {
        part->SetBox(Box(axis == 0 ? Vector2f(thickness, len) : Vector2f(len, thickness)));
        part->SetOffset(axis == 0 ? Vector2f(0.f, at) : Vector2f(at, 0.f), bar);
      };
      place(parts[0], arrow[0], track);
      place(parts[1], bar_pos, bar_length);
      place(parts[2], 0.f, arrow[0]);
      place(parts[3], length - arrow[1], arrow[1]);
    }
  }
}

}  // namespace Rml

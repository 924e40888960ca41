// Style resolution: dirty tracking, selector matching through the document's sheet, and the
// cascade (defaults or inherited values, then matched rules, then local properties) into
// computed values.

#include "ElementStyle.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/StyleSheet.h>
#include <RmlUi/Core/StyleSheetSpecification.h>
#include <RmlUi/Core/Transform.h>

#include <algorithm>
#include <cmath>

namespace Rml {
namespace {

// The starting point of compute() for the groups that are not inherited, and for the inherited
// group of an element without a parent. InitialiseDefaultComputedValues has to fill it before the
// first styles are computed.
Style::ComputedValues g_defaults;

// What the relative units are measured against. compute() replaces `font_size` once the element's
// own size is known, while the 12 in `root_font_size` remains in use where there is no document to
// refer to.
struct Resolution {
  float dp_ratio = 1.f;
  float font_size = 12.f;       // the element's own font size, for em
  float root_font_size = 12.f;  // for rem
};

// A length that overflows to infinity counts as 0.
float to_pixels(float v, Unit unit, const Resolution& r) {
  // 1.5 em at a font size of 16 gives 24. Units not listed, percentages and keywords among them,
  // end up as 0, so callers have to deal with those beforehand.
  float pixels = 0.f;
  switch (unit) {
    case Unit::PX:
    case Unit::NUMBER:
    case Unit::UNKNOWN: pixels = v; break;  // a length without unit counts as pixels
    case Unit::DP: pixels = v * r.dp_ratio; break;
    case Unit::EM: pixels = v * r.font_size; break;
    case Unit::REM: pixels = v * r.root_font_size; break;
    default: break;
  }
  return std::isfinite(pixels) ? pixels : 0.f;
}

float to_pixels(const Property& p, const Resolution& r) { return to_pixels(p.value.Get<float>(0.f), p.unit, r); }

Style::LengthPercentage length_percentage(const Property& p, const Resolution& r) {
  // A percentage is stored unresolved because the size it refers to is not known here.
  if (p.unit == Unit::PERCENT) return {Style::LengthPercentage::Percentage, p.value.Get<float>(0.f)};
  return {Style::LengthPercentage::Length, to_pixels(p, r)};
}

Style::LengthPercentageAuto length_percentage_auto(const Property& p, const Resolution& r) {
  // Whatever the keyword, it is taken as auto.
  if (p.unit == Unit::KEYWORD) return {Style::LengthPercentageAuto::Auto, 0.f};
  if (p.unit == Unit::PERCENT) return {Style::LengthPercentageAuto::Percentage, p.value.Get<float>(0.f)};
  return {Style::LengthPercentageAuto::Length, to_pixels(p, r)};
}

// `none` (keyword) is -1.
Style::LengthPercentage max_size(const Property& p, const Resolution& r) {
  // The negative value keeps "no limit" apart from a real limit of 0.
  if (p.unit == Unit::KEYWORD) return {Style::LengthPercentage::Length, -1.f};
  return length_percentage(p, r);
}

// The stored int is cast without a check, so the values of each enum have to agree with the
// keyword numbers the property parser stores.
template <typename E> E keyword(const Property& p) { return static_cast<E>(p.value.Get<int>(0)); }

// A property that holds no colour counts as fully transparent.
Colourb colour(const Property& p) { return p.value.Get<Colourb>(Colourb(0, 0, 0, 0)); }

Style::Nav nav(const Property& p) {
  if (p.unit == Unit::STRING) return Style::Nav::Manual;
  return p.value.Get<int>(0) == 1 ? Style::Nav::Auto : Style::Nav::None;
}

// Both percentages and em refer to the parent, since the element's own size is what is being
// worked out: 150% or 1.5em under a parent size of 20 gives 30.
float resolve_font_size(const Property& p, float parent_font_size, const Resolution& r) {
  if (p.unit == Unit::PERCENT) return p.value.Get<float>(0.f) * 0.01f * parent_font_size;
  Resolution parent = r;
  parent.font_size = parent_font_size;  // em is relative to the parent's size here
  return to_pixels(p, parent);
}

// A keyword or plain number is kept as a factor, while percentages and lengths are passed on as
// the pixels computed here. Under a parent with font size 20, a line height of 1.5 is 30 there but
// 15 for a child of font size 10; with 150% that child inherits 30. `font_size` has to be settled
// before this runs.
void resolve_line_height(Style::ComputedValues& v, const Property* p, const Resolution& r) {
  Style::LineHeight& lh = v.inherited.line_height;
  if (p) {
    if (p->unit == Unit::KEYWORD) {
      lh = {true, 1.2f, 0.f};
    } else if (p->unit == Unit::NUMBER) {
      lh = {true, p->value.Get<float>(1.2f), 0.f};
    } else if (p->unit == Unit::PERCENT) {
      lh = {false, 1.f, p->value.Get<float>(0.f) * 0.01f * v.inherited.font_size};
    } else {
      lh = {false, 1.f, to_pixels(*p, r)};
    }
  }
  // Also runs when `p` is null, because an inherited factor has to be multiplied by this element's
  // font size and not the parent's.
  if (lh.inherit_as_number) lh.value = lh.number * v.inherited.font_size;
}

// Writes one property into its group of computed values. The group decides how the property
// spreads: compute() copies `inherited` from the parent and starts the other three from the
// defaults, so a property placed in the wrong group would inherit when it should not, or the
// reverse.
void apply(Style::ComputedValues& v, PropertyId id, const Property& p, const Resolution& r) {
  auto& in = v.inherited;
  auto& lo = v.layout;
  auto& pa = v.paint;
  auto& be = v.behaviour;
  using enum PropertyId;
  switch (id) {
    case MarginTop: lo.margin_top = length_percentage_auto(p, r); break;
    case MarginRight: lo.margin_right = length_percentage_auto(p, r); break;
    case MarginBottom: lo.margin_bottom = length_percentage_auto(p, r); break;
    case MarginLeft: lo.margin_left = length_percentage_auto(p, r); break;
    case PaddingTop: lo.padding_top = length_percentage(p, r); break;
    case PaddingRight: lo.padding_right = length_percentage(p, r); break;
    case PaddingBottom: lo.padding_bottom = length_percentage(p, r); break;
    case PaddingLeft: lo.padding_left = length_percentage(p, r); break;
    case BorderTopWidth: lo.border_top_width = to_pixels(p, r); break;
    case BorderRightWidth: lo.border_right_width = to_pixels(p, r); break;
    case BorderBottomWidth: lo.border_bottom_width = to_pixels(p, r); break;
    case BorderLeftWidth: lo.border_left_width = to_pixels(p, r); break;
    case BorderTopColor: pa.border_top_color = colour(p); break;
    case BorderRightColor: pa.border_right_color = colour(p); break;
    case BorderBottomColor: pa.border_bottom_color = colour(p); break;
    case BorderLeftColor: pa.border_left_color = colour(p); break;
    case BorderTopLeftRadius: pa.border_top_left_radius = to_pixels(p, r); break;
    case BorderTopRightRadius: pa.border_top_right_radius = to_pixels(p, r); break;
    case BorderBottomRightRadius: pa.border_bottom_right_radius = to_pixels(p, r); break;
    case BorderBottomLeftRadius: pa.border_bottom_left_radius = to_pixels(p, r); break;
    case Display: lo.display = keyword<Style::Display>(p); break;
    case Position: lo.position = keyword<Style::Position>(p); break;
    case Top: lo.top = length_percentage_auto(p, r); break;
    case Right: lo.right = length_percentage_auto(p, r); break;
    case Bottom: lo.bottom = length_percentage_auto(p, r); break;
    case Left: lo.left = length_percentage_auto(p, r); break;
    case BoxSizing: lo.box_sizing = keyword<Style::BoxSizing>(p); break;
    case Width: lo.width = length_percentage_auto(p, r); break;
    case MinWidth: lo.min_width = length_percentage(p, r); break;
    case MaxWidth: lo.max_width = max_size(p, r); break;
    case Height: lo.height = length_percentage_auto(p, r); break;
    case MinHeight: lo.min_height = length_percentage(p, r); break;
    case MaxHeight: lo.max_height = max_size(p, r); break;
    case OverflowX: lo.overflow_x = keyword<Style::Overflow>(p); break;
    case OverflowY: lo.overflow_y = keyword<Style::Overflow>(p); break;
    case Visibility: in.visibility = keyword<Style::Visibility>(p); break;
    case BackgroundColor: pa.background_color = colour(p); break;
    case Color: in.color = colour(p); break;
    case ImageColor: pa.image_color = colour(p); break;
    case FontFamily: in.font_family = p.value.Get<String>(); break;
    case FontStyle: in.font_style = keyword<Style::FontStyle>(p); break;
    case FontWeight: in.font_weight = static_cast<Style::FontWeight>(p.value.Get<int>(400)); break;
    case LetterSpacing: in.letter_spacing = p.unit == Unit::KEYWORD ? 0.f : to_pixels(p, r); break;
    case TextAlign: in.text_align = keyword<Style::TextAlign>(p); break;
    case TextTransform: in.text_transform = keyword<Style::TextTransform>(p); break;
    case WhiteSpace: in.white_space = keyword<Style::WhiteSpace>(p); break;
    // A keyword gap becomes a default-constructed value; passing it to length_percentage would
    // read the keyword's number.
    case RowGap: lo.row_gap = p.unit == Unit::KEYWORD ? Style::LengthPercentage{} : length_percentage(p, r); break;
    case ColumnGap: lo.column_gap = p.unit == Unit::KEYWORD ? Style::LengthPercentage{} : length_percentage(p, r); break;
    case Cursor: in.cursor = p.value.Get<String>(); break;
    case Drag: be.drag = keyword<Style::Drag>(p); break;
    case TabIndex: be.tab_index = keyword<Style::TabIndex>(p); break;
    case Transform: pa.transform = p.value.Get<TransformPtr>(); break;
    // The painter multiplies opacities down the tree and scales alpha bytes by the product, which
    // stays between 0 and 1 only because each factor does.
    case Opacity: pa.opacity = std::clamp(p.value.Get<float>(1.f), 0.f, 1.f); break;
    case PointerEvents: in.pointer_events = keyword<Style::PointerEvents>(p); break;
    case Focus: in.focus = keyword<Style::Focus>(p); break;
    case AlignItems: lo.align_items = keyword<Style::AlignItems>(p); break;
    case FlexBasis: lo.flex_basis = length_percentage_auto(p, r); break;
    case FlexDirection: lo.flex_direction = keyword<Style::FlexDirection>(p); break;
    case FlexGrow: lo.flex_grow = p.value.Get<float>(0.f); break;
    case FlexShrink: lo.flex_shrink = p.value.Get<float>(1.f); break;
    case JustifyContent: lo.justify_content = keyword<Style::JustifyContent>(p); break;
    case NavUp: be.nav_up = nav(p); break;
    case NavRight: be.nav_right = nav(p); break;
    case NavDown: be.nav_down = nav(p); break;
    case NavLeft: be.nav_left = nav(p); break;
    case FontSize:  // resolved first, see compute()
    case LineHeight:
    default: break;
  }
}

// Gives local properties the same precedence as the merge in compute(), for the two properties
// that have to be resolved before it.
const Property* find(const PropertyDictionary& local, const ElementDefinition* definition, PropertyId id) {
  if (const Property* p = local.GetProperty(id)) return p;
  return definition ? definition->GetProperty(id) : nullptr;
}

// Fills `v` from the parent's inherited values (or the defaults), then the definition's
// properties, then the local ones, which win.
void compute(Style::ComputedValues& v, const Style::ComputedValues* parent, const ElementDefinition* definition,
             const PropertyDictionary& local, Resolution r) {
  // The inherited group is taken over whole, and the others are reset so that nothing survives
  // from an earlier run, such as a value from a rule that no longer matches.
  v.inherited = parent ? parent->inherited : g_defaults.inherited;
  v.layout = g_defaults.layout;
  v.paint = g_defaults.paint;
  v.behaviour = g_defaults.behaviour;

  // Font size has to come first: em lengths in the other properties refer to it, and so does the
  // line height resolved next.
  if (const Property* p = find(local, definition, PropertyId::FontSize))
    v.inherited.font_size = resolve_font_size(*p, parent ? parent->inherited.font_size : g_defaults.inherited.font_size, r);
  // From here on em means the element's own font size, no longer the parent's.
  r.font_size = v.inherited.font_size;
  resolve_line_height(v, find(local, definition, PropertyId::LineHeight), r);

  // Both lists are in id order: walk them together so a local property replaces the rule's.
  static const std::vector<PropertyDictionary::Entry> none;
  const auto& a = definition ? definition->GetProperties().GetProperties() : none;
  const auto& b = local.GetProperties();
  size_t i = 0, j = 0;
  // With rule properties 2 and 5 and local ones 5 and 7, the calls are rule 2, local 5, local 7.
  // On an equal id the rule's entry is passed over without being applied, and once one list runs
  // out the rest of the other follows.
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
      apply(v, a[i].first, a[i].second, r);
      ++i;
    } else {
      if (i < a.size() && a[i].first == b[j].first) ++i;
      apply(v, b[j].first, b[j].second, r);
      ++j;
    }
  }
}

}  // namespace

void InitialiseDefaultComputedValues() {
  PropertyDictionary defaults;
  // Ids without a definition are left out and keep the value their field is constructed with.
  for (int id = 1; id < int(PropertyId::NumDefinedIds); ++id)
    if (const PropertyDefinition* definition = StyleSheetSpecification::GetProperty(PropertyId(id)))
      defaults.SetProperty(PropertyId(id), definition->GetDefaultValue());
  Style::ComputedValues values;
  // compute() reads g_defaults as its starting point, so a blank set goes in first; otherwise a
  // second call would build on the results of the first. The new values are worked out in `values`
  // and stored once complete.
  g_defaults = values;
  compute(values, nullptr, nullptr, defaults, Resolution{});
  g_defaults = values;
}

const Style::ComputedValues& DefaultComputedValues() { return g_defaults; }

// ---- Element ------------------------------------------------------------------------------------

// Style work never crosses a document's root: each document is restyled on its own, so a
// thread working on one document never touches another's flags or values.
static bool is_document(const Element* e, const ElementDocument* owner) { return e == owner; }

// Keeps the rule that an element with flags has kDescendantDirty on its ancestors up to the
// document, since UpdateStyleTree follows that mark down to find it. The climb can stop at an
// ancestor already marked, because the ones above it were marked along with it.
void Element::MarkStyleDirty(uint8_t flags) {
  style_flags_ |= flags;
  if (is_document(this, owner_document_)) return;
  for (Element* p = parent_; p && !(p->style_flags_ & kDescendantDirty); p = p->parent_) {
    p->style_flags_ |= kDescendantDirty;
    if (is_document(p, p->owner_document_)) break;
  }
}

// Both flags are needed: the first has this element matched again, the second has the same done
// for everything below it.
void Element::MarkSubtreeDefinitionDirty() { MarkStyleDirty(kDefinitionDirty | kSubtreeDefinitionDirty); }

// The whole subtree is matched again only if the sheet says this state can affect descendants, for
// instance through a rule that styles a child of a hovered element. Otherwise this element alone
// is marked, which is far cheaper.
void Element::OnSelectorStateChange(int kind, uint32_t name) {
  const StyleSheet* sheet = owner_document_ ? owner_document_->GetStyleSheet() : nullptr;
  if (sheet && name && sheet->AffectsDescendants(kind, name))
    MarkSubtreeDefinitionDirty();
  else
    MarkStyleDirty(kDefinitionDirty);
}

// A child added or removed can change which of its siblings match a structural selector, so the
// whole subtree is matched again. A sheet without such selectors needs nothing here.
void Element::OnChildListChange() {
  const StyleSheet* sheet = owner_document_ ? owner_document_->GetStyleSheet() : nullptr;
  if (sheet && sheet->HasStructuralSelectors()) MarkSubtreeDefinitionDirty();
}

// Brings the element's values up to date on request. Ancestors are checked as well, because their
// definitions and inherited values reach down to this element.
void Element::EnsureStyle() {
  bool stale = style_flags_ & (kDefinitionDirty | kValuesDirty);
  Element* top = this;
  for (Element* p = parent_; p && !is_document(top, top->owner_document_); p = p->parent_) {
    // kDescendantDirty alone does not count, as it may stand for a change in another branch.
    if (p->style_flags_ & (kDefinitionDirty | kValuesDirty | kSubtreeDefinitionDirty)) stale = true;
    top = p;
  }
  // Starts from the top and not from this element, because values are computed from the parent's,
  // which have to be current first. The walk also settles other pending changes below `top`.
  if (stale) top->UpdateStyleTree(false, false);
}

// Everything but the element's own font size, which its computed values settle.
static Resolution resolution_of(const Element* e, float root_font_size) {
  Resolution r;
  r.dp_ratio = e->GetDensityIndependentPixelRatio();
  r.root_font_size = root_font_size;
  return r;
}

void Element::UpdateComputedValues() {
  // The document itself and elements outside a document have no root to refer to, so their rem
  // counts 12 pixels. For the others the document's own values have to be computed already, which
  // the order from the top down provides.
  const bool in_document = owner_document_ && owner_document_ != this;
  const float root_font_size =
      in_document ? owner_document_->computed_.inherited.font_size : Resolution{}.root_font_size;
  compute(computed_, parent_ ? &parent_->computed_ : nullptr, definition_.get(), local_properties_,
          resolution_of(this, root_font_size));
}

// Resolves lengths that keep their unit past the cascade, such as the translations in a transform.
// It reads computed font sizes, so styles have to be up to date. A percentage gives 0, and callers
// have to resolve it themselves, as the painter does.
float ResolveLength(Element* element, float number, Unit unit) {
  ElementDocument* owner = element->GetOwnerDocument();
  Resolution r = resolution_of(element, owner && owner != element ? owner->GetComputedValues().font_size()
                                                                 : Resolution{}.root_font_size);
  r.font_size = element->GetComputedValues().font_size();
  return to_pixels(number, unit, r);
}

// One step of the pass from the top down: match rules if asked to, recompute values if something
// they depend on changed, then descend only where needed. `parent_inherited_changed` makes the
// values stale, while `force_definition` has the rules matched again all the way down.
void Element::UpdateStyleTree(bool parent_inherited_changed, bool force_definition) {
  const uint8_t flags = style_flags_;
  // Taken and cleared before the work, so a mark set on this element while it is being updated is
  // kept for the next pass.
  style_flags_ = 0;
  bool values_dirty = (flags & kValuesDirty) || parent_inherited_changed;
  // Text nodes are not matched against rules.
  if ((force_definition || (flags & kDefinitionDirty)) && !text_node_) {
    const StyleSheet* sheet = owner_document_ ? owner_document_->GetStyleSheet() : nullptr;
    SharedPtr<const ElementDefinition> definition = sheet ? sheet->GetElementDefinition(this) : nullptr;
    // Compares pointers, not contents: getting the same definition back means the rule values are
    // unchanged, and the recomputation can be skipped.
    if (definition != definition_) {
      definition_ = std::move(definition);
      values_dirty = true;
    }
  }
  bool inherited_changed = false;
  if (values_dirty) {
    // The old values are needed to tell which kinds of work the change calls for.
    const Style::ComputedValues previous = computed_;
    UpdateComputedValues();
    inherited_changed = !(previous.inherited == computed_.inherited);
    const auto& a = previous.inherited;
    const auto& b = computed_.inherited;
    // These inherited values affect the shape and breaking of text, so a change asks for layout
    // and new geometry. A change of colour needs only the geometry, and visibility is left out
    // because the painter reads it afresh on each pass.
    const bool text_layout = a.font_family != b.font_family || a.font_style != b.font_style ||
                             a.font_weight != b.font_weight || a.font_size != b.font_size ||
                             !(a.line_height == b.line_height) || a.letter_spacing != b.letter_spacing ||
                             a.text_align != b.text_align || a.text_transform != b.text_transform ||
                             a.white_space != b.white_space;
    if (text_layout || !(previous.layout == computed_.layout)) DirtyLayout();
    if (text_layout || a.color != b.color || !(previous.paint == computed_.paint)) DirtyGeometry();
  }
  const bool subtree_definition = force_definition || (flags & kSubtreeDefinitionDirty);
  // Nothing below can be affected when no new matching is forced, the inherited values came out
  // equal and no descendant is marked.
  if (!subtree_definition && !inherited_changed && !(flags & kDescendantDirty)) return;
  // If only kDescendantDirty brought the walk here, children without flags are skipped along with
  // their subtrees, so a single changed leaf costs little more than the path down to it.
  for (const ElementPtr& child : children_)
    if (subtree_definition || inherited_changed || child->style_flags_)
      child->UpdateStyleTree(inherited_changed, subtree_definition);
}

}  // namespace Rml

/*
 * Holds the global registry of property parsers, properties and shorthands, and uses it to turn a
 * declaration's name and value into typed entries in a PropertyDictionary. Initialise must run
 * first: it creates the tables that the registration steps fill. A declaration is looked up as a
 * property and then as a shorthand. A property offers the value to its parsers in turn, while a
 * shorthand splits it into tokens and spreads them over its items, which can be shorthands
 * themselves. Without tables, lookups return null, invalid or empty results and parsing returns
 * false.
 */
#include <RmlUi/Core/StyleSheetSpecification.h>

#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>

#include "PropertyParsers.h"

#include <array>
#include <cassert>

namespace Rml {
namespace {

// Selects how parse_shorthand spreads tokens: Box by position, FallThrough by the first item that
// accepts, Flex by its own grammar.
enum class ShorthandType { Box, FallThrough, Flex };

// Refers to either a property or a nested shorthand, with the other member left Invalid.
// parse_item tests the shorthand member first.
struct ShorthandItem {
  PropertyId property = PropertyId::Invalid;
  ShorthandId shorthand = ShorthandId::Invalid;
};

struct ShorthandDefinition {
  ShorthandType type = ShorthandType::Box;
  // The order carries meaning: Box maps tokens by position and FallThrough tries the items from
  // front to back.
  Vector<ShorthandItem> items;
};

struct Tables {
  // Not owning. A parser's position here is the index stored in property definitions, so entries
  // are replaced in place and not removed.
  Vector<PropertyParser*> parsers;
  UnorderedMap<String, int> parser_names;
  // Owns the parsers made by register_parsers, which are also listed as raw pointers above. They
  // live as long as the tables.
  Vector<UniquePtr<PropertyParser>> built_in_parsers;

  // Indexed by PropertyId; an id that was not registered keeps a null pointer.
  std::array<UniquePtr<PropertyDefinition>, size_t(PropertyId::MaxNumIds)> properties;
  std::array<String, size_t(PropertyId::MaxNumIds)> property_names;
  UnorderedMap<String, PropertyId> property_ids;
  // Filled by add_property alongside the definitions, so the set of inherited properties needs no
  // scan later.
  PropertyIdSet inherited;

  std::array<ShorthandDefinition, size_t(ShorthandId::NumDefinedIds)> shorthands;
  UnorderedMap<String, ShorthandId> shorthand_ids;
};

// Null before Initialise and after Shutdown. Pointers and references handed out from the tables
// are valid just between the two.
UniquePtr<Tables> g_tables;

const String& empty_string() {
  // Static, so that GetPropertyName can return a reference that outlives the call.
  static const String empty;
  return empty;
}

// Splits a shorthand value at white space outside brackets and quotes.
StringList split_tokens(const String& value) {
  // For example, "1px rgb(1, 2, 3) 'a b'" gives three tokens. Quotes and brackets stay in the
  // tokens because the property parsers receive them as written.
  StringList tokens;
  String current;
  int depth = 0;
  char quote = 0;
  for (char c : value) {
    if (quote) {
      current += c;
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      current += c;
    } else if (c == '(') {
      ++depth;
      current += c;
    } else if (c == ')') {
      // An unmatched ')' is kept as text but must not make the depth negative, or white space
      // would stop splitting.
      if (depth > 0) --depth;
      current += c;
    } else if (StringUtilities::IsWhitespace(c) && depth == 0) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  // Stores the last token; an unclosed quote or bracket simply runs to the end of the value.
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

void add_property(PropertyId id, const char* name, const char* default_value, bool inherited, bool forces_layout,
                  std::initializer_list<std::pair<const char*, const char*>> parsers) {
  auto definition = std::make_unique<PropertyDefinition>(id, default_value, inherited, forces_layout);
  // The order of the list is the order in which parsers are tried. Their names must be registered
  // already, or AddParser logs an error and leaves them out.
  for (const auto& [parser, parameters] : parsers) definition->AddParser(parser, parameters);
  g_tables->properties[size_t(id)] = std::move(definition);
  g_tables->property_names[size_t(id)] = name;
  g_tables->property_ids[name] = id;
  if (inherited) g_tables->inherited.Insert(id);
}

void add_shorthand(ShorthandId id, const char* name, ShorthandType type, Vector<ShorthandItem> items) {
  g_tables->shorthands[size_t(id)] = {type, std::move(items)};
  g_tables->shorthand_ids[name] = id;
}

ShorthandItem P(PropertyId id) { return {id, ShorthandId::Invalid}; }
ShorthandItem S(ShorthandId id) { return {PropertyId::Invalid, id}; }

void register_parsers() {
  auto add = [](const char* name, UniquePtr<PropertyParser> parser) {
    // The raw pointer is registered before ownership moves on; moving a unique_ptr does not move
    // the parser, so the address stays good.
    StyleSheetSpecification::RegisterParser(name, parser.get());
    g_tables->built_in_parsers.push_back(std::move(parser));
  };
  add("number", std::make_unique<PropertyParserNumber>(Unit::NUMBER, Unit::NUMBER));
  add("length", std::make_unique<PropertyParserNumber>(Unit::LENGTH, Unit::PX));
  add("length_percent", std::make_unique<PropertyParserNumber>(Unit::LENGTH_PERCENT, Unit::PX));
  add("number_length_percent", std::make_unique<PropertyParserNumber>(Unit::NUMBER_LENGTH_PERCENT, Unit::NUMBER));
  add("angle", std::make_unique<PropertyParserNumber>(Unit::ANGLE, Unit::UNKNOWN, Unit::DEG));
  add("keyword", std::make_unique<PropertyParserKeyword>());
  add("string", std::make_unique<PropertyParserString>());
  add("color", std::make_unique<PropertyParserColour>());
  add("transform", std::make_unique<PropertyParserTransform>());
}

void register_properties() {
  using enum PropertyId;
  const bool inherited = true, layout = true;
  const char* const margin_names[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
  const char* const padding_names[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
  const char* const width_names[] = {"border-top-width", "border-right-width", "border-bottom-width",
                                     "border-left-width"};
  const char* const colour_names[] = {"border-top-color", "border-right-color", "border-bottom-color",
                                      "border-left-color"};
  const char* const radius_names[] = {"border-top-left-radius", "border-top-right-radius",
                                      "border-bottom-right-radius", "border-bottom-left-radius"};
  // Casting the first id plus i needs each group of four enumerators to be consecutive and in the
  // order of the name arrays: top, right, bottom, left, and for the radii clockwise from the top
  // left.
  for (int i = 0; i < 4; ++i) {
    add_property(PropertyId(int(MarginTop) + i), margin_names[i], "0px", false, layout,
                 {{"keyword", "auto"}, {"length_percent", ""}});
    add_property(PropertyId(int(PaddingTop) + i), padding_names[i], "0px", false, layout, {{"length_percent", ""}});
    add_property(PropertyId(int(BorderTopWidth) + i), width_names[i], "0px", false, layout, {{"length", ""}});
    add_property(PropertyId(int(BorderTopColor) + i), colour_names[i], "black", false, false, {{"color", ""}});
    add_property(PropertyId(int(BorderTopLeftRadius) + i), radius_names[i], "0px", false, false, {{"length", ""}});
  }
  // A keyword's position in the list becomes its stored number, here none=0, block=1, inline=2.
  // Inserting or reordering names changes those numbers.
  add_property(Display, "display", "inline", false, layout,
               {{"keyword",
                 "none, block, inline, inline-block, flow-root, flex, inline-flex, table, inline-table, table-row, "
                 "table-row-group, table-column, table-column-group, table-cell"}});
  add_property(Position, "position", "static", false, layout, {{"keyword", "static, relative, absolute, fixed"}});
  for (auto [id, name] : {std::pair{Top, "top"}, {Right, "right"}, {Bottom, "bottom"}, {Left, "left"}})
    add_property(id, name, "auto", false, layout, {{"keyword", "auto"}, {"length_percent", ""}});
  add_property(BoxSizing, "box-sizing", "content-box", false, layout, {{"keyword", "content-box, border-box"}});
  add_property(Width, "width", "auto", false, layout, {{"keyword", "auto"}, {"length_percent", ""}});
  add_property(Height, "height", "auto", false, layout, {{"keyword", "auto"}, {"length_percent", ""}});
  add_property(MinWidth, "min-width", "0px", false, layout, {{"length_percent", ""}});
  add_property(MinHeight, "min-height", "0px", false, layout, {{"length_percent", ""}});
  add_property(MaxWidth, "max-width", "none", false, layout, {{"keyword", "none"}, {"length_percent", ""}});
  add_property(MaxHeight, "max-height", "none", false, layout, {{"keyword", "none"}, {"length_percent", ""}});
  add_property(LineHeight, "line-height", "1.2", inherited, layout,
               {{"keyword", "normal"}, {"number_length_percent", ""}});
  add_property(OverflowX, "overflow-x", "visible", false, layout, {{"keyword", "visible, hidden, auto, scroll"}});
  add_property(OverflowY, "overflow-y", "visible", false, layout, {{"keyword", "visible, hidden, auto, scroll"}});
  add_property(Visibility, "visibility", "visible", inherited, false, {{"keyword", "visible, hidden"}});
  add_property(BackgroundColor, "background-color", "transparent", false, false, {{"color", ""}});
  add_property(Color, "color", "white", inherited, false, {{"color", ""}});
  add_property(ImageColor, "image-color", "white", false, false, {{"color", ""}});
  add_property(FontFamily, "font-family", "", inherited, layout, {{"string", ""}});
  add_property(FontStyle, "font-style", "normal", inherited, layout, {{"keyword", "normal, italic"}});
  // Explicit numbers replace list positions here, so the keyword bold is stored as 700. Values
  // that are not one of the names go on to the number parser.
  add_property(FontWeight, "font-weight", "normal", inherited, layout,
               {{"keyword", "normal=400, bold=700, auto=0"}, {"number", ""}});
  add_property(FontSize, "font-size", "12px", inherited, layout, {{"length_percent", ""}});
  add_property(LetterSpacing, "letter-spacing", "normal", inherited, layout, {{"keyword", "normal"}, {"length", ""}});
  add_property(TextAlign, "text-align", "left", inherited, layout, {{"keyword", "left, right, center, justify"}});
  add_property(TextTransform, "text-transform", "none", inherited, layout,
               {{"keyword", "none, capitalize, uppercase, lowercase"}});
  add_property(WhiteSpace, "white-space", "normal", inherited, layout,
               {{"keyword", "normal, pre, nowrap, pre-wrap, pre-line"}});
  add_property(RowGap, "row-gap", "0px", false, layout, {{"keyword", "normal"}, {"length_percent", ""}});
  add_property(ColumnGap, "column-gap", "0px", false, layout, {{"keyword", "normal"}, {"length_percent", ""}});
  add_property(Cursor, "cursor", "", inherited, false, {{"string", ""}});
  add_property(Drag, "drag", "none", false, false, {{"keyword", "none, drag, drag-drop, block, clone"}});
  add_property(TabIndex, "tab-index", "none", false, false, {{"keyword", "none, auto"}});
  add_property(Transform, "transform", "none", false, false, {{"transform", ""}});
  add_property(Opacity, "opacity", "1", false, false, {{"number", ""}});
  add_property(PointerEvents, "pointer-events", "auto", inherited, false, {{"keyword", "none, auto"}});
  add_property(Focus, "focus", "auto", inherited, false, {{"keyword", "none, auto"}});
  add_property(AlignItems, "align-items", "stretch", false, layout,
               {{"keyword", "flex-start, flex-end, center, baseline, stretch"}});
  add_property(FlexBasis, "flex-basis", "auto", false, layout, {{"keyword", "auto"}, {"length_percent", ""}});
  add_property(FlexDirection, "flex-direction", "row", false, layout,
               {{"keyword", "row, row-reverse, column, column-reverse"}});
  add_property(FlexGrow, "flex-grow", "0", false, layout, {{"number", ""}});
  add_property(FlexShrink, "flex-shrink", "1", false, layout, {{"number", ""}});
  add_property(JustifyContent, "justify-content", "flex-start", false, layout,
               {{"keyword", "flex-start, flex-end, center, space-between, space-around, space-evenly"}});
  // The keyword parser comes first, so none and auto are recognised before the string parser is
  // offered the text.
  for (auto [id, name] : {std::pair{NavUp, "nav-up"}, {NavRight, "nav-right"}, {NavDown, "nav-down"}, {NavLeft, "nav-left"}})
    add_property(id, name, "none", false, false, {{"keyword", "none, auto"}, {"string", ""}});
}

void register_shorthands() {
  using enum PropertyId;
  using T = ShorthandType;
  // Box items with four sides must be listed as top, right, bottom, left, because parse_box
  // assigns tokens by these positions.
  add_shorthand(ShorthandId::Margin, "margin", T::Box, {P(MarginTop), P(MarginRight), P(MarginBottom), P(MarginLeft)});
  add_shorthand(ShorthandId::Padding, "padding", T::Box,
                {P(PaddingTop), P(PaddingRight), P(PaddingBottom), P(PaddingLeft)});
  add_shorthand(ShorthandId::Inset, "inset", T::Box, {P(Top), P(Right), P(Bottom), P(Left)});
  add_shorthand(ShorthandId::BorderWidth, "border-width", T::Box,
                {P(BorderTopWidth), P(BorderRightWidth), P(BorderBottomWidth), P(BorderLeftWidth)});
  add_shorthand(ShorthandId::BorderColor, "border-color", T::Box,
                {P(BorderTopColor), P(BorderRightColor), P(BorderBottomColor), P(BorderLeftColor)});
  // Width precedes colour, so tokens are expected in that order; "1px red" sets both and "red"
  // sets the colour alone.
  add_shorthand(ShorthandId::BorderTop, "border-top", T::FallThrough, {P(BorderTopWidth), P(BorderTopColor)});
  add_shorthand(ShorthandId::BorderRight, "border-right", T::FallThrough, {P(BorderRightWidth), P(BorderRightColor)});
  add_shorthand(ShorthandId::BorderBottom, "border-bottom", T::FallThrough,
                {P(BorderBottomWidth), P(BorderBottomColor)});
  add_shorthand(ShorthandId::BorderLeft, "border-left", T::FallThrough, {P(BorderLeftWidth), P(BorderLeftColor)});
  // The items are shorthands themselves. In "1px red" the first token goes through border-width to
  // all four widths, and the second through border-color to all four colours.
  add_shorthand(ShorthandId::Border, "border", T::FallThrough, {S(ShorthandId::BorderWidth), S(ShorthandId::BorderColor)});
  // The four positions are corners here, clockwise from the top left, so two values pair up
  // opposite corners.
  add_shorthand(ShorthandId::BorderRadius, "border-radius", T::Box,
                {P(BorderTopLeftRadius), P(BorderTopRightRadius), P(BorderBottomRightRadius), P(BorderBottomLeftRadius)});
  add_shorthand(ShorthandId::Overflow, "overflow", T::Box, {P(OverflowX), P(OverflowY)});
  // parse_flex names its properties directly. This list serves GetShorthandUnderlyingProperties,
  // so the two have to agree.
  add_shorthand(ShorthandId::Flex, "flex", T::Flex, {P(FlexGrow), P(FlexShrink), P(FlexBasis)});
  add_shorthand(ShorthandId::Gap, "gap", T::Box, {P(RowGap), P(ColumnGap)});
  add_shorthand(ShorthandId::Background, "background", T::FallThrough, {P(BackgroundColor)});
}

// Declared ahead because the calls form a cycle: parse_box and parse_fall_through call parse_item,
// which calls parse_shorthand for nested items, which calls them again.
bool parse_item(PropertyDictionary& out, const ShorthandItem& item, const String& value);

// CSS box rule: 1 value for all, 2 for (top/bottom, left/right), 3 for (top, left/right, bottom), 4 each.
bool parse_box(PropertyDictionary& out, const ShorthandDefinition& def, const StringList& tokens) {
  const size_t n = def.items.size();
  // An empty value or more tokens than items is an error, which also keeps the row index below
  // within the table.
  if (tokens.empty() || tokens.size() > n) return false;
  // The row is the number of tokens and the column is the item. "1px 2px 3px" uses row 3, {0, 1,
  // 2, 1}, so top is 1px, right 2px, bottom 3px and left 2px again.
  static constexpr int map4[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  for (size_t i = 0; i < n; ++i) {
    // The two-item boxes, overflow and gap, take one token for both items or one token each.
    const size_t token = n == 4 ? size_t(map4[tokens.size()][i]) : (tokens.size() == 1 ? 0 : i);
    // Items set before a failure stay in out, which is harmless as parse_shorthand passes in a
    // temporary dictionary.
    if (!parse_item(out, def.items[i], tokens[token])) return false;
  }
  return true;
}

bool parse_fall_through(PropertyDictionary& out, const ShorthandDefinition& def, const StringList& tokens) {
  // Each token goes to the first remaining item that accepts it. Items passed over are not tried
  // again and stay unset, so tokens must follow the item order.
  size_t next_item = 0;
  for (const String& token : tokens) {
    bool parsed = false;
    for (size_t i = next_item; i < def.items.size() && !parsed; ++i) {
      if (parse_item(out, def.items[i], token)) {
        // The next token starts after this item, so one item cannot be set twice.
        next_item = i + 1;
        parsed = true;
      }
    }
    // A token that no remaining item accepts fails the whole value.
    if (!parsed) return false;
  }
  return true;
}

// flex: none | auto | <grow> [<shrink>] [<basis>] | <basis>
bool parse_flex(PropertyDictionary& out, const StringList& tokens) {
  // Runs the normal property parsing, so each part is checked by its own property's parsers.
  auto set = [&](PropertyId id, const String& v) { return StyleSheetSpecification::ParsePropertyDeclaration(out, id, v); };
  // The keywords stand for whole settings: none is 0 0 auto and auto is 1 1 auto. They count just
  // when alone; another single token goes on to the general grammar.
  if (tokens.size() == 1) {
    const String keyword = StringUtilities::ToLower(tokens[0]);
    if (keyword == "none") return set(PropertyId::FlexGrow, "0") && set(PropertyId::FlexShrink, "0") && set(PropertyId::FlexBasis, "auto");
    if (keyword == "auto") return set(PropertyId::FlexGrow, "1") && set(PropertyId::FlexShrink, "1") && set(PropertyId::FlexBasis, "auto");
  }
  if (tokens.empty() || tokens.size() > 3) return false;
  String grow, shrink, basis;
  // Receives trial results that are thrown away. The probe just decides whether a token is a
  // number and so belongs to grow or shrink.
  Property probe;
  const PropertyDefinition* number = StyleSheetSpecification::GetProperty(PropertyId::FlexGrow);
  size_t i = 0;
  // A leading number is grow and a number right after it is shrink. For "2 30px", grow is 2, and
  // 30px, not being a plain number, is left for the basis.
  if (number->ParseValue(probe, tokens[i])) {
    grow = tokens[i++];
    if (i < tokens.size() && number->ParseValue(probe, tokens[i])) shrink = tokens[i++];
  }
  if (i < tokens.size()) basis = tokens[i++];
  // Tokens left over mean the order was wrong: "30px 1 1" takes 30px as the basis and then fails
  // with two tokens unread.
  if (i != tokens.size()) return false;
  // Omitted factors become 1 here, so "30px" alone gives 1 1 30px.
  if (!set(PropertyId::FlexGrow, grow.empty() ? "1" : grow)) return false;
  if (!set(PropertyId::FlexShrink, shrink.empty() ? "1" : shrink)) return false;
  // A grow factor without a basis implies 0%, so "2" becomes 2 1 0%.
  return set(PropertyId::FlexBasis, basis.empty() ? (grow.empty() ? "auto" : "0%") : basis);
}

bool parse_shorthand(PropertyDictionary& out, ShorthandId id, const String& value) {
  // The id indexes the array directly, so callers must rule out Invalid first.
  const ShorthandDefinition& def = g_tables->shorthands[size_t(id)];
  const StringList tokens = split_tokens(value);
  // Parts are collected here and imported after full success, so a shorthand that fails halfway
  // leaves the caller's dictionary as it was.
  PropertyDictionary parsed;
  bool ok = false;
  switch (def.type) {
    case ShorthandType::Box: ok = parse_box(parsed, def, tokens); break;
    // The empty case is tested here because parse_fall_through returns true when there are no
    // tokens.
    case ShorthandType::FallThrough: ok = !tokens.empty() && parse_fall_through(parsed, def, tokens); break;
    case ShorthandType::Flex: ok = parse_flex(parsed, tokens); break;
  }
  if (ok) out.Import(parsed);
  return ok;
}

bool parse_item(PropertyDictionary& out, const ShorthandItem& item, const String& value) {
  if (item.shorthand != ShorthandId::Invalid) return parse_shorthand(out, item.shorthand, value);
  return StyleSheetSpecification::ParsePropertyDeclaration(out, item.property, value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PropertyDefinition

PropertyDefinition::PropertyDefinition(PropertyId id, String default_value, bool inherited, bool forces_layout)
    : id_(id), default_text_(std::move(default_value)), inherited_(inherited), forces_layout_(forces_layout) {}

PropertyDefinition& PropertyDefinition::AddParser(const String& parser_name, const String& parameters) {
  // Definitions can be given parsers only while the tables exist, as names are resolved to indices
  // at once.
  assert(g_tables);
  auto it = g_tables->parser_names.find(parser_name);
  if (it == g_tables->parser_names.end()) {
    Log::Message(Log::LT_ERROR, "Property parser '%s' is not registered.", parser_name.c_str());
    // An unknown parser is logged and skipped, and the chain of calls can go on.
    return *this;
  }
  // Keeping the index rather than the pointer means that a parser registered again under the same
  // name also takes effect for existing definitions.
  ParserEntry entry{it->second, {}};
  StringList names;
  StringUtilities::ExpandString(names, parameters, ',');
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t equals = names[i].find('=');
    if (equals == String::npos) {
      // A plain name gets its position in the list: "none, auto" stores none=0 and auto=1. Names
      // are kept in lower case.
      entry.parameters[StringUtilities::ToLower(names[i])] = static_cast<int>(i);
    } else {
      const String name = StringUtilities::ToLower(StringUtilities::StripWhitespace(names[i].substr(0, equals)));
      // With '=' the given number is used instead, so "bold=700" stores 700. The position still
      // advances for the names that follow.
      entry.parameters[name] = std::atoi(names[i].c_str() + equals + 1);
    }
  }
  parsers_.push_back(std::move(entry));

  // The default is parsed once the parser that accepts it is known.
  if (default_value_.unit == Unit::UNKNOWN) {
    // Retried after each added parser until one accepts the text. For margin-top, "0px" is not the
    // keyword auto, so the default is set when length_percent is added.
    Property parsed;
    if (ParseValue(parsed, default_text_)) default_value_ = parsed;
  }
  return *this;
}

// The first parser that accepts the value wins, so the order of the AddParser calls decides
// ambiguous values.
bool PropertyDefinition::ParseValue(Property& property, const String& value) const {
  for (const ParserEntry& entry : parsers_) {
    const PropertyParser* parser = g_tables->parsers[size_t(entry.parser_index)];
    if (parser && parser->ParseValue(property, value, entry.parameters)) {
      property.definition = this;
      // Records which parser produced the value, using the same index as the parser table.
      property.parser_index = entry.parser_index;
      return true;
    }
  }
  // Marks the property as holding no value; AddParser relies on this unit to tell whether a
  // default has been parsed.
  property.unit = Unit::UNKNOWN;
  return false;
}

bool PropertyDefinition::GetValue(String& value, const Property& property) const {
  if (property.unit == Unit::KEYWORD) {
    // Keywords are stored as numbers, so the name is found by searching the parameters in reverse:
    // for font-weight, 700 gives "bold". A number without a name returns false and leaves the
    // output string alone.
    const int keyword = property.value.Get<int>(-1);
    for (const ParserEntry& entry : parsers_)
      for (const auto& [name, index] : entry.parameters)
        if (index == keyword) {
          value = name;
          return true;
        }
    return false;
  }
  value = property.ToString();
  return true;
}

// ---------------------------------------------------------------------------------------------
// StyleSheetSpecification

void StyleSheetSpecification::Initialise() {
  // The tables must exist before the register functions write to them, and parsers must precede
  // properties because AddParser looks them up by name. Calling this again discards the earlier
  // tables together with custom parsers registered in them.
  g_tables = std::make_unique<Tables>();
  register_parsers();
  register_properties();
  register_shorthands();
}

// Destroys the property definitions too, so the definition pointers stored in parsed properties
// must not be followed afterwards.
void StyleSheetSpecification::Shutdown() { g_tables.reset(); }

PropertyParser* StyleSheetSpecification::GetParser(const String& name) {
  if (!g_tables) return nullptr;
  auto it = g_tables->parser_names.find(name);
  return it == g_tables->parser_names.end() ? nullptr : g_tables->parsers[size_t(it->second)];
}

// Does not take ownership: the parser must stay alive while the tables can use it. Returns false
// before Initialise or for a null parser.
bool StyleSheetSpecification::RegisterParser(const String& name, PropertyParser* parser) {
  if (!g_tables || !parser) return false;
  // The size before insertion is the index that push_back fills next. For a known name the stored
  // index is kept, and the new pointer replaces the old one in that slot.
  auto [it, inserted] = g_tables->parser_names.try_emplace(name, static_cast<int>(g_tables->parsers.size()));
  if (inserted)
    g_tables->parsers.push_back(parser);
  else
    g_tables->parsers[size_t(it->second)] = parser;
  return true;
}

const PropertyDefinition* StyleSheetSpecification::GetProperty(PropertyId id) {
  // The range check comes before indexing; an id in range that was not registered still gives
  // null.
  if (!g_tables || size_t(id) >= g_tables->properties.size()) return nullptr;
  return g_tables->properties[size_t(id)].get();
}

const PropertyDefinition* StyleSheetSpecification::GetProperty(const String& name) {
  return GetProperty(GetPropertyId(name));
}

PropertyId StyleSheetSpecification::GetPropertyId(const String& name) {
  if (!g_tables) return PropertyId::Invalid;
  auto it = g_tables->property_ids.find(name);
  // The exact spelling is tried first, so a lower-case copy is built only on a miss. The
  // registered names are lower case, which makes "Margin-Top" find margin-top.
  if (it == g_tables->property_ids.end()) it = g_tables->property_ids.find(StringUtilities::ToLower(name));
  return it == g_tables->property_ids.end() ? PropertyId::Invalid : it->second;
}

const String& StyleSheetSpecification::GetPropertyName(PropertyId id) {
  // Ids outside the table and calls without tables give the shared empty string instead of a
  // dangling reference.
  if (!g_tables || size_t(id) >= g_tables->property_names.size()) return empty_string();
  return g_tables->property_names[size_t(id)];
}

ShorthandId StyleSheetSpecification::GetShorthandId(const String& name) {
  if (!g_tables) return ShorthandId::Invalid;
  // Lower-cased like property names, though without trying the exact spelling first.
  auto it = g_tables->shorthand_ids.find(StringUtilities::ToLower(name));
  return it == g_tables->shorthand_ids.end() ? ShorthandId::Invalid : it->second;
}

PropertyIdSet StyleSheetSpecification::GetShorthandUnderlyingProperties(ShorthandId id) {
  PropertyIdSet set;
  if (!g_tables || id == ShorthandId::Invalid || size_t(id) >= g_tables->shorthands.size()) return set;
  // Nested shorthands are expanded recursively, so border yields eight properties: four widths and
  // four colours. The recursion ends because no registered shorthand contains itself.
  for (const ShorthandItem& item : g_tables->shorthands[size_t(id)].items) {
    if (item.shorthand != ShorthandId::Invalid)
      set |= GetShorthandUnderlyingProperties(item.shorthand);
    else
      set.Insert(item.property);
  }
  return set;
}

const PropertyIdSet& StyleSheetSpecification::GetRegisteredInheritedProperties() {
  // Backs the returned reference when there are no tables.
  static const PropertyIdSet empty;
  return g_tables ? g_tables->inherited : empty;
}

bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id,
                                                       const String& property_value) {
  const PropertyDefinition* definition = GetProperty(id);
  if (!definition) return false;
  Property property;
  // The dictionary is written after parsing succeeds, so a bad value leaves an earlier one in
  // place.
  if (!definition->ParseValue(property, property_value)) return false;
  dictionary.SetProperty(id, property);
  return true;
}

bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& property_name,
                                                       const String& property_value) {
  if (!g_tables) return false;
  const PropertyId id = GetPropertyId(property_name);
  // A property name takes precedence, and its result is final: a value it refuses is not tried as
  // a shorthand.
  if (id != PropertyId::Invalid) return ParsePropertyDeclaration(dictionary, id, property_value);
  const ShorthandId shorthand = GetShorthandId(property_name);
  if (shorthand != ShorthandId::Invalid) return parse_shorthand(dictionary, shorthand, property_value);
  // An unknown name returns false without logging here; the style sheet parser reports it together
  // with its source and line.
  return false;
}

}  // namespace Rml

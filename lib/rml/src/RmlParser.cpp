/*
 * Reads markup into a tree of RmlNode, builds elements from such a tree through the factory, and
 * writes elements back as markup. Reader goes through the text once with a single position and a
 * stack of open elements; ParseRmlDocument then picks the title, styles and body out of its
 * result. A node with an empty tag is text, and the later steps rely on that. Unclosed elements
 * and stray end tags are tolerated, while a malformed tag stops the reading.
 */
#include "RmlParser.h"

#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>

#include <charconv>

namespace Rml {
namespace {

// Elements that never have content, so "<br>" needs no "/".
bool is_void(const String& tag) { return tag == "br" || tag == "img" || tag == "input" || tag == "hr"; }

// Decodes the entities of `text` (named: lt, gt, amp, quot, apos, nbsp; numeric: decimal and
// hexadecimal). An unknown or unterminated entity stays as written.
String decode_entities(std::string_view text) {
  String out;
  // An entity is never shorter than the UTF-8 it stands for, so one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semicolon = text.find(';', i);
    // The limit leaves a stray "&" alone when the next semicolon is far off. The longest code
    // point without leading zeros, "&#x10FFFF;", has its semicolon at distance 9 and fits.
    if (semicolon == std::string_view::npos || semicolon - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    static const std::pair<std::string_view, const char*> named[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    bool decoded = false;
    for (const auto& [entity, value] : named)
      if (name == entity) {
        out += value;
        decoded = true;
      }
    if (!decoded && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t code = 0;
      auto result = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      // All digits must be used, so "&#12z;" stays as written. Zero, surrogates and values above
      // 0x10FFFF are refused too. "&#65;" and "&#x41;" both give "A".
      if (result.ec == std::errc() && result.ptr == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF)) {
        StringUtilities::AppendUtf8(out, code);
        decoded = true;
      }
    }
    // On success the loop's own step moves past the semicolon. Otherwise the "&" is copied and the
    // rest follows as plain text. Output is not read again, so "&amp;lt;" becomes "&lt;" and stops
    // there.
    if (decoded)
      i = semicolon;
    else
      out += '&';
  }
  return out;
}

// Bytes from 0x80 up belong to UTF-8 sequences and count as name characters. The cast is needed
// because char may be signed.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Markup may come from mods: deeper trees would exhaust the stack of the recursive tree walks.
constexpr size_t kMaxDepth = 256;

// Keeps a reference to the text, which must outlive the reader. The position is not reset, so one
// Reader serves one Parse.
class Reader {
 public:
  explicit Reader(const String& text) : text_(text) {}

  bool Parse(Vector<RmlNode>& top) {
    // `stack` holds the child lists of the open elements and `tags` their names, index by index,
    // with entry 0 for the top level. The pointers survive because nodes are added to the last
    // list alone: when it grows and moves its nodes, none of those is open.
    Vector<Vector<RmlNode>*> stack{&top};
    Vector<String> tags{String()};
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        const size_t end = text_.find('<', pos_);
        const size_t stop = end == String::npos ? text_.size() : end;
        RmlNode node;
        // Whitespace between tags is kept as a text node as well.
        node.text = decode_entities(std::string_view(text_).substr(pos_, stop - pos_));
        stack.back()->push_back(std::move(node));
        pos_ = stop;
        continue;
      }
      // Comments and CDATA must be tested before the general "<!" case, which would end them at
      // the first ">". Without its end mark, a comment swallows the rest of the text.
      if (text_.compare(pos_, 4, "<!--") == 0) {
        const size_t end = text_.find("-->", pos_ + 4);
        pos_ = end == String::npos ? text_.size() : end + 3;
        continue;
      }
      if (text_.compare(pos_, 9, "<![CDATA[") == 0) {
        const size_t end = text_.find("]]>", pos_ + 9);
        const size_t stop = end == String::npos ? text_.size() : end;
        RmlNode node;
        // CDATA text is taken as it stands, so "&lt;" remains four characters.
        node.text = text_.substr(pos_ + 9, stop - pos_ - 9);
        stack.back()->push_back(std::move(node));
        pos_ = end == String::npos ? text_.size() : end + 3;
        continue;
      }
      if (text_.compare(pos_, 2, "<?") == 0 || text_.compare(pos_, 2, "<!") == 0) {
        const size_t end = text_.find('>', pos_);
        pos_ = end == String::npos ? text_.size() : end + 1;
        continue;
      }
      if (text_.compare(pos_, 2, "</") == 0) {
        pos_ += 2;
        const String tag = StringUtilities::ToLower(ReadName());
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '>') return Fail("malformed end tag");
        ++pos_;
        // Searches from the innermost element outwards and stops before entry 0. With div and p
        // open, "</div>" matches at depth 1 and cuts both stacks to one entry, closing the p too.
        // Without a match nothing closes.
        for (size_t depth = tags.size() - 1; depth > 0; --depth) {
          if (tags[depth] == tag) {
            stack.resize(depth);
            tags.resize(depth);
            break;
          }
        }
        continue;
      }
      ++pos_;
      RmlNode node;
      // Tags are lower-cased so that "<DIV>" pairs with "</div>". Attribute names keep their case.
      node.tag = StringUtilities::ToLower(ReadName());
      if (node.tag.empty()) return Fail("tag without a name");
      bool self_closing = false;
      while (true) {
        SkipSpace();
        if (pos_ >= text_.size()) return Fail("unterminated tag");
        if (text_[pos_] == '>') {
          ++pos_;
          break;
        }
        if (text_.compare(pos_, 2, "/>") == 0) {
          pos_ += 2;
          self_closing = true;
          break;
        }
        const String name = ReadName();
        // An empty name means no character was consumed; going on would loop forever.
        if (name.empty()) return Fail("malformed attribute");
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == '=') {
          ++pos_;
          SkipSpace();
          String value;
          if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
            const char quote = text_[pos_++];
            const size_t end = text_.find(quote, pos_);
            if (end == String::npos) return Fail("unterminated attribute value");
            value = decode_entities(std::string_view(text_).substr(pos_, end - pos_));
            pos_ = end + 1;
          } else {
            const size_t start = pos_;
            // A slash ends an unquoted value only when ">" follows it, so "a/b" is read whole.
            while (pos_ < text_.size() && !StringUtilities::IsWhitespace(text_[pos_]) && text_[pos_] != '>' &&
                   text_.compare(pos_, 2, "/>") != 0)
              ++pos_;
            value = decode_entities(std::string_view(text_).substr(start, pos_ - start));
          }
          // A repeated attribute overwrites the earlier value.
          node.attributes[name] = value;
        } else {
          node.attributes[name] = String();  // boolean attribute
        }
      }
      // Copied first because the move below empties `node`.
      const String tag = node.tag;
      stack.back()->push_back(std::move(node));
      if (!self_closing && !is_void(tag)) {
        // The stack has one entry more than there are open elements, so the test fails the 257th
        // level. Void and self-closed elements are not counted. The node itself has already been
        // added.
        if (stack.size() > kMaxDepth) return Fail("elements nested too deeply");
        stack.push_back(&stack.back()->back().children);
        tags.push_back(tag);
      }
    }
    // Elements still open at the end of the text need no work, as their nodes are already in the
    // tree.
    return true;
  }

 private:
  String ReadName() {
    const size_t start = pos_;
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  void SkipSpace() {
    while (pos_ < text_.size() && StringUtilities::IsWhitespace(text_[pos_])) ++pos_;
  }
  bool Fail(const char* what) {
    Log::Message(Log::LT_WARNING, "RML: %s at offset %zu.", what, pos_);
    return false;
  }

  const String& text_;
  size_t pos_ = 0;
};

const RmlNode* find_child(const RmlNode& node, const char* tag) {
  for (const RmlNode& child : node.children)
    if (child.tag == tag) return &child;
  return nullptr;
}

// Joins the direct text children, which a comment or CDATA section may have split. Text inside
// nested elements is left out.
String text_of(const RmlNode& node) {
  String out;
  for (const RmlNode& child : node.children)
    if (child.tag.empty()) out += child.text;
  return out;
}

void escape(const String& text, String& out, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      // Attribute values are written between double quotes, so a quote must be escaped there; in
      // text it can stay.
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

}  // namespace

bool ParseRml(const String& rml, Vector<RmlNode>& nodes) { return Reader(rml).Parse(nodes); }

bool ParseRmlDocument(const String& rml, ParsedDocument& document) {
  Vector<RmlNode> nodes;
  if (!ParseRml(rml, nodes)) return false;
  const RmlNode* root = nullptr;
  // There is no break, so the last top-level rml element is the one used.
  for (const RmlNode& node : nodes)
    if (node.tag == "rml") root = &node;
  if (!root) return false;
  if (const RmlNode* head = find_child(*root, "head")) {
    for (const RmlNode& child : head->children) {
      // A later title replaces an earlier one, while style blocks add up in document order. This
      // runs before the body is looked for, so a false return for a missing body can leave the
      // header filled.
      if (child.tag == "title") document.header.title = text_of(child);
      if (child.tag == "style") document.header.rcss_inline.push_back(text_of(child));
    }
  }
  const RmlNode* body = find_child(*root, "body");
  if (!body) return false;
  document.body = *body;
  return true;
}

void InstanceRmlNodes(Element* parent, const Vector<RmlNode>& nodes) {
  for (const RmlNode& node : nodes) {
    if (node.tag.empty()) {
      if (node.text.empty()) continue;
      ElementPtr text = Factory::InstanceElement(parent, "#text", "#text", {});
      if (auto* text_element = dynamic_cast<ElementText*>(text.get())) text_element->SetText(node.text);
      parent->AppendChild(std::move(text));
      continue;
    }
    ElementPtr element = Factory::InstanceElement(parent, node.tag, node.tag, node.attributes);
    // An element the factory does not make is skipped together with its children.
    if (!element) continue;
    // Null when the tree is at its depth: the node's children go with it.
    if (Element* added = parent->AppendChild(std::move(element))) InstanceRmlNodes(added, node.children);
  }
}

void SerializeRml(const Element& element, String& out) {
  // Text elements are written as bare escaped text, without a tag around them.
  if (const auto* text = dynamic_cast<const ElementText*>(&element)) {
    escape(text->GetText(), out, false);
    return;
  }
  out += '<';
  out += element.GetTagName();
  for (const auto& [name, value] : element.GetAttributes()) {
    out += ' ';
    out += name;
    out += "=\"";
    escape(value.Get<String>(), out, true);
    out += '"';
  }
  // Reader takes "/>" as an element without content, so this form reads back as the same empty
  // element.
  if (element.GetNumChildren() == 0) {
    out += "/>";
    return;
  }
  out += '>';
  for (int i = 0; i < element.GetNumChildren(); ++i) SerializeRml(*element.GetChild(i), out);
  out += "</";
  out += element.GetTagName();
  out += '>';
}

}  // namespace Rml

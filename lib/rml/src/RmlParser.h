#pragma once
// The RML markup reader: tags with attributes, text with entities, comments; and the writer
// used by GetInnerRML.

#include <RmlUi/Core/ElementDocument.h>

namespace Rml {

struct RmlNode {
  String tag;  // empty for text
  XMLAttributes attributes;
  String text;
  Vector<RmlNode> children;
};

struct ParsedDocument {
  DocumentHeader header;
  RmlNode body;
};

// Parses markup into nodes. Unclosed elements end with their parent; a stray end tag is
// ignored. False for a malformed tag or nesting deeper than 256 elements (the nodes read
// before it are kept).
bool ParseRml(const String& rml, Vector<RmlNode>& nodes);
// A whole document: <rml>, its <head> (<title>, <style>) and <body>.
bool ParseRmlDocument(const String& rml, ParsedDocument& document);
// Creates elements for `nodes` under `parent` through the factory.
void InstanceRmlNodes(Element* parent, const Vector<RmlNode>& nodes);
// Appends the markup of `element` and its DOM subtree.
void SerializeRml(const Element& element, String& out);

}  // namespace Rml

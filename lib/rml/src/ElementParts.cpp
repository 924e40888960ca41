/*
 * Looks for an element's own parts in the stretch of its child list that lies past the DOM
 * children.
 */
#include "ElementParts.h"

namespace Rml {

Element* FindPart(const Element* owner, std::string_view tag) {
  for (int i = owner->GetNumChildren(false); i < owner->GetNumChildren(true); ++i)
    if (Element* part = owner->GetChild(i); part->GetTagName() == tag) return part;
  return nullptr;
}

bool IsPart(const Element* element) {
  const Element* parent = element->GetParentNode();
  if (!parent) return false;
  for (int i = parent->GetNumChildren(false); i < parent->GetNumChildren(true); ++i)
    if (parent->GetChild(i) == element) return true;
  return false;
}

// Climbs to the root instead of stopping at the first part, so where parts are nested the last
// match, the outermost, wins.
Element* GetPartOwner(Element* element) {
  Element* owner = element;
  for (Element* e = element; e && e->GetParentNode(); e = e->GetParentNode())
    if (IsPart(e)) owner = e->GetParentNode();
  return owner;
}

}  // namespace Rml

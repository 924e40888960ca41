#pragma once
// The computed values an element starts from before any rule applies, and lengths resolved the
// way the cascade resolves them; whether an element is positioned.

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Element.h>

namespace Rml {

// Builds the defaults from the property table; run by Rml::Initialise.
void InitialiseDefaultComputedValues();
const Style::ComputedValues& DefaultComputedValues();

// Any "position" but static: a containing block for absolute boxes, painted above the flow.
inline bool IsPositioned(Element* element) {
  return element->GetComputedValues().position() != Style::Position::Static;
}

// A length in px, dp, em or rem as pixels for `element` (its context's dp ratio, its own and its
// document's font size); 0 when that is not a finite number.
float ResolveLength(Element* element, float number, Unit unit);

}  // namespace Rml

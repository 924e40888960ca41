#pragma once
// The computed values an element starts from before any rule applies.

#include <RmlUi/Core/ComputedValues.h>

namespace Rml {

// Builds the defaults from the property table; run by Rml::Initialise.
void InitialiseDefaultComputedValues();
const Style::ComputedValues& DefaultComputedValues();

}  // namespace Rml

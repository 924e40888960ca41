/*
 * Writes a property back as text: a keyword by the name its definition gives, a colour as rgba(),
 * other values as their string form plus any unit suffix, so 12 in PX becomes "12px".
 */
#include <RmlUi/Core/Property.h>

#include <RmlUi/Core/PropertyDefinition.h>

namespace Rml {

String Property::ToString() const {
  if (definition && unit == Unit::KEYWORD) {
    String text;
    if (definition->GetValue(text, *this)) return text;
  }
  // A keyword its definition could not name also lands here and prints without a suffix.
  String text = value.Get<String>();
  switch (unit) {
    case Unit::PX: return text + "px";
    case Unit::DP: return text + "dp";
    case Unit::PERCENT: return text + "%";
    case Unit::EM: return text + "em";
    case Unit::REM: return text + "rem";
    case Unit::DEG: return text + "deg";
    case Unit::RAD: return text + "rad";
    case Unit::COLOUR: {
      const Colourb c = value.Get<Colourb>();
      return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
             std::to_string(c.alpha) + ")";
    }
    default: return text;
  }
}

}  // namespace Rml

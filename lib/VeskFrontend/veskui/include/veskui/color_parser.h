#pragma once
// The colour values of every style sheet: hexadecimal, rgb(), rgba() with a fractional alpha,
// the usual colour keywords and every theme colour name, in any letter case.
#include <RmlUi/Core/PropertyParser.h>

namespace veskui {

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    PropertyParserColorHack();
    ~PropertyParserColorHack() override;
    bool ParseValue(Rml::Property& property, const Rml::String& value, const Rml::ParameterMap& parameters) const override;
};

// Makes every colour property parse through PropertyParserColorHack; after each Rml::Initialise.
void register_color_parser();

} // namespace veskui

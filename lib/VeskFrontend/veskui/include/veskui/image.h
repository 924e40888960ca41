#pragma once
// Pictures from a source path: a vector image ("svg") and a raster image ("img").
#include "veskui/element.h"

namespace veskui {

class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    ~Svg() override;
    std::string_view get_type_name() override { return "Svg"; }
};

class Image : public Element {
public:
    Image(ResourceId id, Element* parent, std::string_view src);
    ~Image() override;
    std::string_view get_type_name() override { return "ImageView"; }
};

} // namespace veskui

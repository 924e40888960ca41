/*
 * Builds the svg and img elements, each with an empty event mask and its source set in the
 * constructor.
 */
#include "veskui/image.h"

namespace veskui {

Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) { set_src(src); }

Svg::~Svg() = default;

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

Image::~Image() = default;

} // namespace veskui

#pragma once
// Font faces read with FreeType, matched by family, style and weight; glyphs rasterised per size
// into atlas pages that become textures of the render interface.

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/StyleTypes.h>

#include <string_view>

namespace Rml {

struct FontPage;
class FontFaceAtSize;
using FontFaceHandle = FontFaceAtSize*;  // null: no face loaded

struct FontMetrics {
  float ascent = 0;       // above the baseline
  float descent = 0;      // below the baseline, positive
  float line_height = 0;  // the face's own line spacing
};

// Triangles drawn with one texture: a font atlas page, a texture of the render interface, or none.
struct Mesh {
  FontPage* page = nullptr;
  TextureHandle texture = 0;
  Vector<Vertex> vertices;
  Vector<int> indices;
};

namespace FontEngine {

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight);
// Releases every face and atlas (their textures through `render_interface` when given).
void Shutdown(RenderInterface* render_interface);

FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight, float size);
// The face an element's computed font properties name.
FontFaceHandle GetFontFaceHandle(const Style::ComputedValues& values);
const FontMetrics& GetMetrics(FontFaceHandle handle);
// Advance width of UTF-8 `text` including kerning and `letter_spacing` after every character.
float GetStringWidth(FontFaceHandle handle, std::string_view text, float letter_spacing);
// Appends quads for `text` with its baseline starting at `origin`.
void GenerateString(FontFaceHandle handle, std::string_view text, Vector2f origin, Colourb colour,
                    float letter_spacing, Vector<Mesh>& meshes);
// The page's texture, made again when glyphs were added since; 0 when it cannot be made.
TextureHandle GetPageTexture(FontPage* page, RenderInterface* render_interface);

}  // namespace FontEngine

}  // namespace Rml

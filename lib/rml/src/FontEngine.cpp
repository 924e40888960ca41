/*
 * Loads font files through FreeType, picks the best face for a requested style, and turns text
 * into widths or textured quads. A handle from GetFontFaceHandle stands for one face at one pixel
 * size and caches glyphs as they are first asked for, with their bitmaps packed into atlas pages.
 * Measuring and drawing use the same glyphs and kerning, so their results agree. GenerateString
 * only collects quads by page; GetPageTexture uploads a page when its texture is asked for. Faces
 * must be loaded before handles are requested, and Shutdown makes handles and page pointers
 * invalid.
 */
#include "FontEngine.h"

#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StringUtilities.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Rml {

// One atlas texture: glyphs packed in shelves.
struct FontPage {
  static constexpr int kSize = 512;
  Vector<byte> rgba = Vector<byte>(size_t(kSize) * kSize * 4, 0);
  int shelf_x = 1, shelf_y = 1, shelf_height = 0;
  TextureHandle texture = 0;
  bool dirty = true;

  // Places a w x h block; false when it does not fit.
  bool Allocate(int w, int h, int& x, int& y) {
    // Blocks keep a one-pixel gap to their neighbours and the page edge. Take two blocks 20 high,
    // 300 and 250 wide: the first goes to (1, 1) and moves shelf_x to 302; 302 + 250 + 1 exceeds
    // 512, so the second opens a shelf at y = 1 + 20 + 1 = 22.
    if (shelf_x + w + 1 > kSize) {
      shelf_x = 1;
      shelf_y += shelf_height + 1;
      shelf_height = 0;
    }
    if (w + 2 > kSize || shelf_y + h + 1 > kSize) return false;
    x = shelf_x;
    y = shelf_y;
    shelf_x += w + 1;
    shelf_height = std::max(shelf_height, h);
    return true;
  }
};

namespace {

struct Face {
  FT_Face face = nullptr;
  String family;  // lower case
  Style::FontStyle style = Style::FontStyle::Normal;
  int weight = 400;
  bool fallback = false;
  Vector<byte> file;  // FreeType reads the face from this memory
};

struct Glyph {
  bool present = false;
  FontPage* page = nullptr;
  float advance = 0;
  Vector2f offset;  // top-left of the bitmap from the pen position
  Vector2f size;
  Vector2f uv0, uv1;
  uint32_t index = 0;
};

}  // namespace

// One face at one pixel size, with its own glyph cache and pages. Glyphs point to pages, and text
// loops keep a pointer to the previous glyph while more are added, so both need fixed addresses:
// pages sit behind unique pointers and glyphs in map nodes.
class FontFaceAtSize {
 public:
  FontFaceAtSize(Face* face, int size) : face_(face), size_(size) {
    Select(face_);
    const FT_Size_Metrics& m = face_->face->size->metrics;
    // FreeType gives 26.6 fixed-point values, 64 units to a pixel, with the descender negative
    // below the baseline: -192 becomes a descent of 3.
    metrics_.ascent = float(m.ascender) / 64.f;
    metrics_.descent = -float(m.descender) / 64.f;
    metrics_.line_height = float(m.height) / 64.f;
  }

  const FontMetrics& metrics() const { return metrics_; }
  Face* face() const { return face_; }
  // Widths of words measured without letter spacing, which layout asks for again and again.
  std::unordered_map<String, float> word_widths;
  const Glyph& GetGlyph(char32_t c);
  float Kerning(const Glyph& left, const Glyph& right) const;

 private:
  void Select(Face* face) const { FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(size_)); }
  bool Rasterise(Face* face, uint32_t index, Glyph& glyph);

  Face* face_;
  int size_;
  FontMetrics metrics_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  Vector<UniquePtr<FontPage>> pages_;
  friend void FontEngine::Shutdown(RenderInterface*);
};

namespace {

struct EngineState {
  FT_Library library = nullptr;
  Vector<UniquePtr<Face>> faces;
  std::unordered_map<String, UniquePtr<FontFaceAtSize>> sizes;
};

EngineState& engine() {
  static EngineState s;
  return s;
}

int os2_weight(FT_Face face) {
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWeightClass)
    return os2->usWeightClass;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

}  // namespace

// Draws one glyph into a page and fills in its metrics. False means FreeType could not load or
// render it, so the caller tries the next face; a glyph without pixels, such as a space, still
// succeeds, with an advance but no page.
bool FontFaceAtSize::Rasterise(Face* face, uint32_t index, Glyph& glyph) {
  // The pixel size is state of the FreeType face, which other sizes share, so it is set before
  // loading.
  Select(face);
  if (FT_Load_Glyph(face->face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL))
    return false;
  const FT_GlyphSlot slot = face->face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.present = true;
  glyph.index = index;
  glyph.advance = float(slot->advance.x) / 64.f;
  glyph.offset = {float(slot->bitmap_left), -float(slot->bitmap_top)};
  glyph.size = {float(bitmap.width), float(bitmap.rows)};
  if (bitmap.width == 0 || bitmap.rows == 0) return true;
  int x = 0, y = 0;
  // Only the newest page is tried; space left on earlier ones stays unused.
  if (pages_.empty() || !pages_.back()->Allocate(int(bitmap.width), int(bitmap.rows), x, y)) {
    pages_.push_back(std::make_unique<FontPage>());
    if (!pages_.back()->Allocate(int(bitmap.width), int(bitmap.rows), x, y)) {
      glyph.size = {};
      return true;  // larger than a page: drawn as a space
    }
  }
  FontPage* page = pages_.back().get();
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* src = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
    byte* dst = page->rgba.data() + (size_t(y + int(row)) * FontPage::kSize + size_t(x)) * 4;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      // Mono bitmaps pack eight pixels per byte, highest bit first: column 10 is bit 5 of byte 1.
      // Other bitmaps are read as one coverage byte per pixel.
      const byte coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                                                    : src[col];
      // White with the coverage in alpha, which leaves the text colour to the vertices.
      dst[col * 4 + 0] = dst[col * 4 + 1] = dst[col * 4 + 2] = 255;
      dst[col * 4 + 3] = coverage;
    }
  }
  page->dirty = true;
  glyph.page = page;
  const float inv = 1.f / float(FontPage::kSize);
  glyph.uv0 = {float(x) * inv, float(y) * inv};
  glyph.uv1 = {float(x + int(bitmap.width)) * inv, float(y + int(bitmap.rows)) * inv};
  return true;
}

const Glyph& FontFaceAtSize::GetGlyph(char32_t c) {
  // The entry is made before any face is tried, so a character that no face has is also searched
  // for just once.
  auto [it, inserted] = glyphs_.try_emplace(c);
  if (!inserted) return it->second;
  Glyph& glyph = it->second;
  // The face itself, then the fallback faces in load order.
  Vector<Face*> candidates{face_};
  for (const UniquePtr<Face>& f : engine().faces)
    if (f->fallback && f.get() != face_) candidates.push_back(f.get());
  for (Face* face : candidates) {
    const FT_UInt index = FT_Get_Char_Index(face->face, FT_ULong(c));
    if (index == 0) continue;
    if (Rasterise(face, index, glyph)) {
      if (face != face_) glyph.index = 0;  // no kerning across faces
      Select(face_);
      return glyph;
    }
  }
  Select(face_);
  // Ends the recursion: the replacement character and '?' do not fall back further, and if no face
  // can draw them they stay blank with no advance.
  if (c != char32_t(Character::Replacement) && c != '?') {
    // Map nodes stay put when the map grows, so `glyph` is still valid.
    glyph = GetGlyph(FT_Get_Char_Index(face_->face, 0xFFFD) ? 0xFFFD : '?');
  }
  return glyph;
}

float FontFaceAtSize::Kerning(const Glyph& left, const Glyph& right) const {
  if (!left.index || !right.index || !FT_HAS_KERNING(face_->face)) return 0.f;
  FT_Vector delta{};
  if (FT_Get_Kerning(face_->face, left.index, right.index, FT_KERNING_DEFAULT, &delta)) return 0.f;
  return float(delta.x) / 64.f;
}

namespace FontEngine {

bool LoadFontFace(const String& file_path, bool fallback_face, Style::FontWeight weight) {
  EngineState& s = engine();
  if (!s.library && FT_Init_FreeType(&s.library)) {
    Log::Message(Log::LT_ERROR, "Failed to initialise FreeType.");
    return false;
  }
  FILE* file = std::fopen(file_path.c_str(), "rb");
  if (!file) {
    Log::Message(Log::LT_ERROR, "Failed to open font face '%s'.", file_path.c_str());
    return false;
  }
  auto face = std::make_unique<Face>();
  byte buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) face->file.insert(face->file.end(), buffer, buffer + n);
  std::fclose(file);
  if (FT_New_Memory_Face(s.library, face->file.data(), FT_Long(face->file.size()), 0, &face->face)) {
    Log::Message(Log::LT_ERROR, "Failed to load font face '%s'.", file_path.c_str());
    return false;
  }
  face->family = StringUtilities::ToLower(face->face->family_name ? face->face->family_name : "");
  face->style = (face->face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic : Style::FontStyle::Normal;
  face->weight = weight == Style::FontWeight::Auto ? os2_weight(face->face) : int(weight);
  face->fallback = fallback_face;
  s.faces.push_back(std::move(face));
  return true;
}

// Textures go first, while the pages that hold their handles exist. Each face is closed before its
// Face is freed, since FreeType reads from that file memory, and the library goes last. Clearing
// its pointer lets LoadFontFace start FreeType again.
void Shutdown(RenderInterface* render_interface) {
  EngineState& s = engine();
  for (auto& [key, size] : s.sizes)
    for (UniquePtr<FontPage>& page : size->pages_)
      if (page->texture && render_interface) render_interface->ReleaseTexture(page->texture);
  s.sizes.clear();
  for (UniquePtr<Face>& face : s.faces) FT_Done_Face(face->face);
  s.faces.clear();
  if (s.library) FT_Done_FreeType(s.library);
  s.library = nullptr;
}

FontFaceHandle GetFontFaceHandle(const String& family, Style::FontStyle style, Style::FontWeight weight, float size) {
  EngineState& s = engine();
  if (s.faces.empty()) return nullptr;
  const String wanted = StringUtilities::ToLower(family);
  const int wanted_weight = weight == Style::FontWeight::Auto ? 400 : int(weight);
  // Same family first, then same style, then the nearest weight; the first face as a last resort.
  Face* best = nullptr;
  int best_score = 1 << 30;
  for (const UniquePtr<Face>& f : s.faces) {
    // The steps dwarf ordinary weight differences, so weight decides only between equals. Asking
    // for upright 600 in a family that matches, an upright face of 400 scores 200 and beats an
    // italic of 600, which scores 65536.
    int score = (f->family == wanted ? 0 : 1 << 20) + (f->style == style ? 0 : 1 << 16) +
                std::abs(f->weight - wanted_weight);
    if (score < best_score) {
      best_score = score;
      best = f.get();
    }
  }
  // Rounded to whole pixels and at least 1: 15.5 gives 16, and 0.3 gives 1. Sizes that round alike
  // share one handle.
  const int pixels = std::max(1, int(std::lround(size)));
  String key = std::to_string(reinterpret_cast<uintptr_t>(best)) + ":" + std::to_string(pixels);
  UniquePtr<FontFaceAtSize>& entry = s.sizes[key];
  if (!entry) entry = std::make_unique<FontFaceAtSize>(best, pixels);
  return entry.get();
}

FontFaceHandle GetFontFaceHandle(const Style::ComputedValues& v) {
  return GetFontFaceHandle(v.font_family(), v.font_style(), v.font_weight(), v.font_size());
}

const FontMetrics& GetMetrics(FontFaceHandle handle) {
  static const FontMetrics none;
  return handle ? handle->metrics() : none;
}

float GetStringWidth(FontFaceHandle handle, std::string_view text, float letter_spacing) {
  if (!handle) return 0.f;
  // Spacing changes the width and is not part of the key, so only unspaced text is cached; the
  // 32-byte limit keeps long strings out.
  const bool cached = letter_spacing == 0.f && text.size() <= 32;
  if (cached)
    if (auto it = handle->word_widths.find(String(text)); it != handle->word_widths.end()) return it->second;
  float width = 0.f;
  const Glyph* previous = nullptr;
  for (const char *it = text.data(), *end = text.data() + text.size(); it < end;) {
    const Glyph& glyph = handle->GetGlyph(StringUtilities::DecodeUtf8(it, end));
    if (previous) width += handle->Kerning(*previous, glyph);
    width += glyph.advance + letter_spacing;
    previous = &glyph;
  }
  if (cached) handle->word_widths.emplace(text, width);
  return width;
}

void GenerateString(FontFaceHandle handle, std::string_view text, Vector2f origin, Colourb colour,
                    float letter_spacing, Vector<Mesh>& meshes) {
  if (!handle) return;
  Vector2f pen = origin;
  const Glyph* previous = nullptr;
  for (const char *it = text.data(), *end = text.data() + text.size(); it < end;) {
    const Glyph& glyph = handle->GetGlyph(StringUtilities::DecodeUtf8(it, end));
    if (previous) pen.x += handle->Kerning(*previous, glyph);
    previous = &glyph;
    if (glyph.page) {
      // One mesh per page, because a quad's UVs refer to a single page; `meshes` may already hold
      // quads from earlier calls, which are extended.
      auto mesh = std::find_if(meshes.begin(), meshes.end(), [&](const Mesh& m) { return m.page == glyph.page; });
      if (mesh == meshes.end()) {
        meshes.push_back({glyph.page, 0, {}, {}});
        mesh = meshes.end() - 1;
      }
      // The pen runs along the baseline and y grows downward: a bitmap_top of 10 with the pen at y
      // = 100 puts the quad's top at 90.
      const Vector2f p0(pen.x + glyph.offset.x, pen.y + glyph.offset.y);
      const Vector2f p1 = p0 + glyph.size;
      const int base = int(mesh->vertices.size());
      mesh->vertices.push_back({p0, colour, glyph.uv0});
      mesh->vertices.push_back({{p1.x, p0.y}, colour, {glyph.uv1.x, glyph.uv0.y}});
      mesh->vertices.push_back({p1, colour, glyph.uv1});
      mesh->vertices.push_back({{p0.x, p1.y}, colour, {glyph.uv0.x, glyph.uv1.y}});
      for (int i : {0, 1, 2, 0, 2, 3}) mesh->indices.push_back(base + i);
    }
    pen.x += glyph.advance + letter_spacing;
  }
}

TextureHandle GetPageTexture(FontPage* page, RenderInterface* render_interface) {
  if (!page || !render_interface) return 0;
  // Glyphs added since the last upload need a new texture, and the old handle is released, so
  // callers must not hold on to a handle across calls. After a failed upload the result is 0 until
  // another glyph marks the page dirty.
  if (page->dirty) {
    if (page->texture) render_interface->ReleaseTexture(page->texture);
    page->texture = 0;
    if (!render_interface->GenerateTexture(page->texture, page->rgba.data(), {FontPage::kSize, FontPage::kSize}))
      page->texture = 0;
    page->dirty = false;
  }
  return page->texture;
}

}  // namespace FontEngine
}  // namespace Rml

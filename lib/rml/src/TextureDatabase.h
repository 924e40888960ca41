#pragma once
// Textures loaded from source names, shared by every element showing the same source of the
// same render interface, until released by name or at shutdown.

#include <RmlUi/Core/RenderInterface.h>

namespace Rml::TextureDatabase {

struct Texture {
  TextureHandle handle = 0;
  Vector2i dimensions;
  bool loaded = false;  // false: the render interface could not load the source
};

// Loads `source` through `render_interface` on first use.
const Texture& Get(RenderInterface* render_interface, const String& source);
// Releases the texture of `source` from every render interface; true when one was released.
bool Release(const String& source);
void ReleaseAll();

}  // namespace Rml::TextureDatabase

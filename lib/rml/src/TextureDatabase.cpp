/*
 * Keeps one cached texture per pair of render interface and source name. Get fills the cache on
 * demand, and the release calls give each loaded handle back to the interface that made it, so
 * that interface must still exist then.
 */
#include "TextureDatabase.h"

#include <map>

namespace Rml::TextureDatabase {
namespace {

std::map<std::pair<RenderInterface*, String>, Texture>& textures() {
  static std::map<std::pair<RenderInterface*, String>, Texture> t;
  return t;
}

}  // namespace

const Texture& Get(RenderInterface* ri, const String& source) {
  auto [it, inserted] = textures().try_emplace({ri, source});
  if (inserted) {
    Texture& t = it->second;
    t.loaded = ri->LoadTexture(t.handle, t.dimensions, source);
    // The failed entry stays cached, so later calls return it without loading again until it is
    // released.
    if (!t.loaded) t = {};
  }
  return it->second;
}

bool Release(const String& source) {
  bool released = false;
  for (auto it = textures().begin(); it != textures().end();) {
    if (it->first.second == source) {
      if (it->second.loaded) {
        it->first.first->ReleaseTexture(it->second.handle);
        released = true;
      }
      it = textures().erase(it);
    } else {
      ++it;
    }
  }
  return released;
}

void ReleaseAll() {
  for (auto& [key, texture] : textures())
    if (texture.loaded) key.first->ReleaseTexture(texture.handle);
  textures().clear();
}

}  // namespace Rml::TextureDatabase

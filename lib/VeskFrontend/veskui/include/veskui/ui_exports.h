#pragma once
// The UI functions exported to mod code ("veskui_*") as base exports, and the texture ids of
// the images mods hand to the UI.
#include <cstdint>
#include <string>

namespace veskui {

// Registers every UI export, the image exports last; once, before the runtime starts.
void register_ui_exports();
void register_image_exports();

// A new texture id, counted from 0 for the process and never handed out again.
int32_t create_texture_id();
// "?/mod_api/" and the id in unsigned decimal: the image source that shows the texture.
std::string texture_source_name(int32_t id);

} // namespace veskui

#pragma once
// Texture-pack changes on their way from the mod system and the mod menu to the texture cache.
// Producers on any thread put actions into one process-wide lock-free queue; the renderer
// context drains it on the graphics thread before each graphics task and hands the cache the
// active packs in mod order.
#include <string>
#include <unordered_set>
#include <variant>

namespace Tolvo {
class TextureCache;
}

namespace vesk::config {
struct ConfigOption;
}

namespace vesk::mods {
class ModManager;
struct OpenedMod;
} // namespace vesk::mods

namespace veskui::renderer {

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
// Nothing but a rebuild (the mod order changed).
struct TexturePackUpdateAction {};

using TexturePackAction = std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                                       TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// The mod option that switches a mod's texture pack on and off.
inline constexpr const char* texture_pack_option_id = "__vesk_texture_pack_enabled";

// ---- Producers (any thread). Each returns false when the queue could not take an action
// (out of memory); that is also reported on standard error.
// The texture-pack content type's on-enabled callback: queues the enable and, when the mod has
// the special option, the secondary action its current value asks for.
bool enable_texture_pack(vesk::mods::ModManager& manager, const vesk::mods::OpenedMod& mod);
bool disable_texture_pack(const vesk::mods::OpenedMod& mod);
bool trigger_texture_pack_update();
// The mod menu's calls when the user changes the special option.
bool secondary_enable_texture_pack(const std::string& mod_id);
bool secondary_disable_texture_pack(const std::string& mod_id);
// Whether the option is the special option: its id, and Bool or an Enum with exactly two
// values. A misdeclared one shows the error box when report is set.
bool is_texture_pack_option(const vesk::config::ConfigOption& option, bool report);

// ---- Consumer (the graphics thread).
struct TexturePackSets {
    std::unordered_set<std::string> enabled_texture_packs;
    // Mods whose special option is off.
    std::unordered_set<std::string> secondary_disabled_texture_packs;
};

// Takes every queued action into the sets; when any was taken, hands the cache the active
// packs (enabled and not switched off) in mod order, or clears its replacements when none is
// active. True when the cache was given a new list.
bool apply_texture_pack_actions(TexturePackSets& sets, Tolvo::TextureCache& cache);

} // namespace veskui::renderer

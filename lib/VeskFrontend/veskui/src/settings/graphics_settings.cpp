/*
 * Builds the configuration with the ID "graphics" and hands its stored values to the renderer.
 * apply_graphics_config is both the save and the load callback, so applied changes and loaded
 * files take the same path. Change callbacks on resolution and downsampling rewrite the note under
 * the downsampling option. Window mode, MSAA support and display refresh rate can also be changed
 * from outside the page. Functions that use the finished configuration first check that it was
 * created and then take its recursive mutex, which lets them call one another while holding it.
 */
#include "veskui/config/graphics_settings.h"

#include "registry_state.h"
#include "platform/number_conversion.h"
#include "veskui/renderer/msaa_level.h"
#include "zentil/graphics_config.h"
#include "zentil/platform_defaults.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace veskui::config {

using vesk::config::ConfigValue;
using vesk::config::EnumOptions;
using vesk::config::OptionChangeContext;

namespace {

const EnumOptions resolution_options = {{0, "Original", "Original"}, {1, "Original2x", "Original 2x"}, {2, "Auto", "Auto"}};
// The value is the downsampling factor ("Off" renders at factor 1).
const EnumOptions downsampling_options = {{0, "Off"}, {2, "2x"}, {4, "4x"}};
// toggle_window_mode flips between these two values by number, so a third mode would need a change
// there.
const EnumOptions window_options = {{0, "Windowed"}, {1, "Fullscreen"}};
const EnumOptions api_options = {{0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}};
const EnumOptions aspect_options = {{0, "Original"}, {1, "Expand"}};
// The values are levels and not sample counts: 1 stands for 2X and 2 for 4X. set_msaa_support
// disables them by these numbers.
const EnumOptions msaa_options = {{0, "None", "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}};
const EnumOptions refresh_rate_options = {{0, "Original"}, {1, "Display"}, {2, "Manual"}};
const EnumOptions precision_options = {{0, "Auto"}, {1, "On"}, {2, "Off"}};
const EnumOptions hud_options = {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}};

// Has to match the value of "Auto" in resolution_options. It is the default resolution and the one
// that disables the downsampling option.
constexpr uint32_t resolution_auto = 2;

void require_graphics_config() {
    if (!detail::is_created(detail::SettingsConfig::Graphics)) {
        throw std::runtime_error("Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
}

std::recursive_mutex& graphics_mutex() { return get_config_mutex("graphics"); }

vesk::config::Config& graphics_config() { return get_config("graphics"); }

// Only the listed factors reach the renderer; any other number in the file is the default.
ConfigValue read_downsampling(const nlohmann::json& value) {
    double factor = 0.0;
    // JSON booleans do not count as numbers, so they need their own case. True becomes 1, which is
    // not a listed factor, and therefore ends as 0 just like false.
    if (value.is_boolean()) {
        factor = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
        // A fraction is cut off before the comparison: 2.7 gives 2 and 4.0 gives 4, while 3
        // matches nothing and ends as 0. Staying in double means a negative or huge number is
        // never converted to an unsigned integer.
        factor = std::trunc(value.get<double>());
    } else {
        return uint32_t{0};
    }
    for (const vesk::config::ConfigOptionEnumOption& option : downsampling_options) {
        if (factor == option.value) {
            return option.value;
        }
    }
    return uint32_t{0};
}

// Writes the bare factor and not its label, which is the form read_downsampling accepts: "4x" is
// stored as 4 and read back as 4.
nlohmann::json write_downsampling(const ConfigValue& value) { return std::get<uint32_t>(value); }

// Picks the note from the resolution choice and the factor. At resolution 0 the base is 240p, so
// factor 2 gives 480p and factor 4 gives 960p. Factor 0 yields an empty note, except at auto
// resolution, where the factor is ignored.
const char* downsampling_text(uint32_t resolution, uint32_t downsampling) {
    switch (resolution) {
    case 0:
        return downsampling == 2 ? "Rendered in 480p and scaled to 240p"
               : downsampling == 4 ? "Rendered in 960p and scaled to 240p"
                                   : "";
    case 1:
        return downsampling == 2 ? "Rendered in 960p and scaled to 480p"
               : downsampling == 4 ? "Rendered in 4K and scaled to 480p"
                                   : "";
    default:
        return "Downsampling is not available at auto resolution";
    }
}

} // namespace

vesk::config::Config& create_graphics_tab(const std::string& name) {
    // Has to come first: update_downsampling_text is called further down and throws while this
    // flag is unset.
    detail::mark_created(detail::SettingsConfig::Graphics);
    // With confirmation, edits stay pending until the player applies them, and closing the tab
    // with such edits opens the prompt.
    vesk::config::Config& config = create_config_tab(name, "graphics", true);
    config.save_callback = apply_graphics_config;
    // Without this, values read by finalize would stay in the configuration and not be handed to
    // the renderer by the load.
    config.load_callback = apply_graphics_config;

    config.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);

    config.add_enum_option(
        "res_option", "Resolution",
        "Sets the output resolution of the game. <vesk-color primary>Original</vesk-color> matches the game's original "
        "240p resolution. <vesk-color primary>Original 2x</vesk-color> will render at 480p. <vesk-color "
        "primary>Auto</vesk-color> will scale based on the game window's resolution.",
        resolution_options, resolution_auto);
    // The new resolution comes as an argument, while the factor is read for the same context, so
    // the note describes a pair that belongs together.
    config.add_option_change_callback("res_option",
                                      [](const ConfigValue& new_value, const ConfigValue&, OptionChangeContext context) {
                                          update_downsampling_text(std::get<uint32_t>(new_value), context);
                                      });

    config.add_enum_option(
        "ds_option", "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. Only "
        "available in <vesk-color primary>Original</vesk-color> and <vesk-color primary>Original 2x</vesk-color> "
        "resolution.<br /><br />Note: <vesk-color primary>4x</vesk-color> downsampling quality at <vesk-color "
        "primary>Original 2x</vesk-color> resolution may cause performance issues on low end devices, as it will "
        "cause the game to render <vesk-color warning>at almost 4k internal resolution</vesk-color>.",
        downsampling_options, 0);
    // Ignores the new factor it is given, because update_downsampling_text reads it from the
    // configuration. This relies on the value being in place for that context when the callback
    // runs.
    config.add_option_change_callback("ds_option", [](const ConfigValue&, const ConfigValue&, OptionChangeContext context) {
        update_downsampling_text(std::get<uint32_t>(get_graphics_option_value("res_option", context)), context);
    });
    // Greys out the factor at auto resolution, in line with the note that downsampling_text gives
    // there.
    config.add_option_disable_dependency("ds_option", "res_option", {resolution_auto});
    // Reader and writer define the file format of this option together and have to be changed as a
    // pair.
    config.set_option_json_reader("ds_option", read_downsampling);
    config.set_option_json_writer("ds_option", write_downsampling);
    // The defaults' note: a fresh folder has no file whose load would set it.
    update_downsampling_text(resolution_auto, OptionChangeContext::Load);

    config.add_enum_option(
        "ar_option", "Aspect Ratio",
        "Sets the horizontal aspect ratio. <vesk-color primary>Original</vesk-color> uses the game's original 4:3 "
        "aspect ratio. <vesk-color primary>Expand</vesk-color> will adjust to match the game window's aspect ratio.",
        aspect_options, 1);
    // Starts as Fullscreen when the platform flag is set and as Windowed otherwise.
    config.add_enum_option(
        "wm_option", "Window Mode",
        "Sets whether the game should display <vesk-color primary>Windowed</vesk-color> or <vesk-color "
        "primary>Fullscreen</vesk-color>. You can also use <vesk-color primary>F11</vesk-color> or <vesk-color "
        "primary>Alt + Enter</vesk-color> to toggle this option.",
        window_options, zentil::is_platform_default_flag_set() ? 1 : 0);

    // The 60 only fills the text until set_display_refresh_rate replaces it with the detected
    // rate.
    config.add_enum_option("rr_option", "Framerate", build_refresh_rate_description(60), refresh_rate_options, 1);
    // Allows 20 to 240 with 60 as the default. A file can still hold a number outside that range,
    // so apply_graphics_config reads it clamped.
    config.add_number_option("rr_manual_value", "", build_refresh_rate_description(60), 20, 240, 1, 0, false, 60);
    // Hidden for Original and Display, which leaves the number visible only for Manual.
    config.add_option_hide_dependency("rr_manual_value", "rr_option", {0u, 1u});

    config.add_enum_option(
        "msaa_option", "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final image at the "
        "expense of rendering performance.<br /><br /><vesk-color primary>Note: This option won't be available if "
        "your GPU does not support programmable MSAA sample positions, as it is currently required to avoid "
        "rendering glitches.</vesk-color>",
        msaa_options, 1);
    config.add_enum_option(
        "hr_option", "HUD Placement",
        "Adjusts the placement of HUD elements to fit the selected aspect ratio. <vesk-color "
        "primary>Expand</vesk-color> will use the aspect ratio of the game's output window.",
        hud_options, 1);
    config.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.", api_options, 0, true);
    // The default 2 means "Off" here, because precision_options puts Auto at 0 and On at 1.
    config.add_enum_option("hpfb_option", "High Precision Framebuffer",
                           "Sets whether to use a high precision framebuffer.", precision_options, 2, true);
    return config;
}

// Reads stored values and not pending ones, so edits that the player has not applied do not reach
// the renderer.
void apply_graphics_config() {
    require_graphics_config();
    zentil::renderer::GraphicsConfig settings;
    // Held across the hand-over too, so the runtime receives the settings in the order they
    // were stored.
    std::lock_guard lock(graphics_mutex());
    const vesk::config::Config& config = graphics_config();
    // Fits enum options only, which hold a uint32_t. The bool and the number option are read
    // separately, since std::get throws on another type.
    auto choice = [&config](const char* id) { return std::get<uint32_t>(config.get_option_value(id)); };
    settings.developer_mode = std::get<bool>(config.get_option_value("developer_mode"));
    settings.res_option = choice("res_option");
    settings.wm_option = choice("wm_option");
    settings.hr_option = choice("hr_option");
    settings.api_option = choice("api_option");
    settings.ar_option = choice("ar_option");
    settings.msaa_option = choice("msaa_option");
    settings.rr_option = choice("rr_option");
    settings.hpfb_option = choice("hpfb_option");
    // Clamped first and truncated second: 59.9 becomes 59 and 1000 becomes 240, so the value
    // always fits an int32_t.
    settings.rr_manual_value = platform::truncate_to_integer<int32_t>(detail::stored_number_in_range(config, "rr_manual_value"));
    settings.ds_option = choice("ds_option");
    zentil::renderer::set_graphics_config(settings);
}

void toggle_window_mode() {
    require_graphics_config();
    std::lock_guard lock(graphics_mutex());
    vesk::config::Config& config = graphics_config();
    // Starts from the pending value, so the key flips what the page shows. With Windowed stored
    // and Fullscreen chosen but not applied, it goes back to Windowed.
    const uint32_t mode = std::get<uint32_t>(config.get_temp_option_value("wm_option"));
    config.set_option_value("wm_option", mode == 0 ? uint32_t{1} : uint32_t{0});
    // Applies this one option; other edits on the page stay pending and still need the player's
    // confirmation.
    config.apply_pending_value_by_id("wm_option");
    // A shown Graphics page redraws the choice the key made.
    config.queue_option_update(config.get_schema().option_index_by_id.at("wm_option"),
                               vesk::config::ConfigOptionUpdateType::Value);
    // Has to follow the apply step above, because it reads stored values and would otherwise send
    // the old mode.
    apply_graphics_config();
}

// Only takes choices away. A later call that reports better support does not enable them again.
void set_msaa_support(bool sample_positions_supported) {
    require_graphics_config();
    std::lock_guard lock(graphics_mutex());
    vesk::config::Config& config = graphics_config();
    if (!sample_positions_supported) {
        config.set_option_status_text("msaa_option", "Not available (missing sample positions support)");
        config.set_option_disabled("msaa_option", true);
        // The whole option is disabled at this point, so its single values need no further
        // treatment.
        return;
    }
    // Uses the same numbering as msaa_options: 0 or less rules out 2X and 4X, 1 rules out only 4X,
    // and 2 or more leaves every choice open.
    const int level = veskui::renderer::max_msaa_level();
    if (level <= 0) {
        config.set_enum_value_disabled("msaa_option", 1, true);
        config.set_enum_value_disabled("msaa_option", 2, true);
    } else if (level == 1) {
        config.set_enum_value_disabled("msaa_option", 2, true);
    }
}

void set_display_refresh_rate(uint32_t hz) {
    require_graphics_config();
    const std::string description = build_refresh_rate_description(hz);
    std::lock_guard lock(graphics_mutex());
    vesk::config::Config& config = graphics_config();
    // Both options show the same text, so they are replaced together to keep the displayed rate
    // equal.
    config.set_option_description("rr_option", description);
    config.set_option_description("rr_manual_value", description);
}

ConfigValue get_graphics_option_value(const std::string& id, OptionChangeContext context) {
    require_graphics_config();
    std::lock_guard lock(graphics_mutex());
    const vesk::config::Config& config = graphics_config();
    // Only the Pending context sees unapplied edits; every other context gets the stored value.
    // The result is a copy and stays valid after the lock is released.
    return context == OptionChangeContext::Pending ? config.get_temp_option_value(id) : config.get_option_value(id);
}

void update_downsampling_text(uint32_t resolution, OptionChangeContext context) {
    require_graphics_config();
    std::lock_guard lock(graphics_mutex());
    // Locks the mutex a second time on this thread, which works only because it is recursive. For
    // resolution 1 and a factor of 2 the note becomes "Rendered in 960p and scaled to 480p".
    const uint32_t downsampling = std::get<uint32_t>(get_graphics_option_value("ds_option", context));
    graphics_config().set_option_status_text("ds_option", downsampling_text(resolution, downsampling));
}

// The rate goes into the markup as given, so 144 ends the text with "144hz".
std::string build_refresh_rate_description(uint32_t hz) {
    return "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
           "issues with <vesk-color primary>Display</vesk-color> mode while using an external frame limiter, use "
           "<vesk-color primary>Manual</vesk-color> mode instead and configure it to that same frame limit.<br /><br "
           "/><vesk-color primary>Detected display refresh rate: " +
           std::to_string(hz) + "hz</vesk-color>";
}

} // namespace veskui::config

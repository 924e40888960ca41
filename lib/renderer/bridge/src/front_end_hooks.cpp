/*
 * Keeps the one process-wide set of front-end hooks and forwards the bridge's calls to it, testing
 * each pointer first. Before registration all pointers are null, so calls do nothing except
 * message_box, which prints to standard error.
 */
#include "veskui/renderer/front_end_hooks.h"

#include "front_end.h"

#include <cstdio>

namespace veskui::renderer {
namespace {

FrontEndHooks hooks;

} // namespace

// Replaces the whole set, so a hook left null in the new one is dropped.
void set_front_end_hooks(const FrontEndHooks& registered) { hooks = registered; }

const FrontEndHooks& get_front_end_hooks() { return hooks; }

namespace front_end {

void register_ui_hooks() {
    if (hooks.register_ui_hooks != nullptr) hooks.register_ui_hooks();
}

void set_msaa_support(bool sample_locations) {
    if (hooks.set_msaa_support != nullptr) hooks.set_msaa_support(sample_locations);
}

void set_display_refresh_rate(uint32_t hz) {
    if (hooks.set_display_refresh_rate != nullptr) hooks.set_display_refresh_rate(hz);
}

void message_box(const char* text) {
    if (hooks.message_box != nullptr) {
        hooks.message_box(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

} // namespace front_end
} // namespace veskui::renderer

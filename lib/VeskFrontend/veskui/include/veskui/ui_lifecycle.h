#pragma once
// The UI's life with the renderer: register_ui_hooks fills the renderer's three hook slots
// before the renderer exists; init_ui runs once the device exists, draw_ui once per presented
// frame on the present thread (all per-frame UI work happens there), deinit_ui at shutdown.
// Without a device (null) the UI starts as well and its frames take input and run the screens'
// updates, but draw nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace drenn {
struct RenderCommandList;
struct RenderDevice;
struct RenderFramebuffer;
struct RenderInterface;
} // namespace drenn

namespace veskui {

void register_ui_hooks();

// Starts RmlUi with the context "main" at the window's pixel size, loads the fonts and builds the
// start-up documents; throws std::runtime_error when no primary font was registered.
void init_ui(drenn::RenderInterface* render_interface, drenn::RenderDevice* device);
// A null framebuffer runs the frame without drawing.
void draw_ui(drenn::RenderCommandList* command_list, drenn::RenderFramebuffer* framebuffer);
void deinit_ui();

// Images for the toolkit, valid between init_ui and deinit_ui; any thread.
void queue_image_from_bytes_file(const std::string& source_name, const std::vector<uint8_t>& bytes);
void queue_image_from_bytes_rgba32(const std::string& source_name, const std::vector<uint8_t>& bytes, int32_t width,
                                   int32_t height);
// True when a texture of that source was released.
bool release_image(const std::string& source_name);

} // namespace veskui

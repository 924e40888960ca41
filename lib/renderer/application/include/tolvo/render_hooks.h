#pragma once

// The three process-wide slots through which the front end draws its UI with the renderer's
// device: init once the device exists, draw on the present thread for every presented frame
// (the list recording, the swap-chain framebuffer bound), deinit before the device goes.

#include <cstdint>

namespace drenn {
struct RenderCommandList;
struct RenderDevice;
struct RenderFramebuffer;
struct RenderInterface;
} // namespace drenn

namespace Tolvo {

using RenderHookInit = void (*)(drenn::RenderInterface *renderInterface, drenn::RenderDevice *device);
using RenderHookDraw = void (*)(drenn::RenderCommandList *commandList, drenn::RenderFramebuffer *swapChainFramebuffer);
using RenderHookDeinit = void (*)();

// Replaces all three; set before the renderer starts. A null slot is skipped by the renderer.
void set_render_hooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit get_render_hook_init();
RenderHookDraw get_render_hook_draw();
RenderHookDeinit get_render_hook_deinit();

// How many presented frames have shown a picture the game drew (not a stand-in for a VI that no
// game drives yet). The present thread counts each before it calls the draw hook, so the UI can
// leave the screen to the game's first picture in the very frame that shows it.
uint64_t game_pictures_presented();
void count_game_picture_presented();

} // namespace Tolvo

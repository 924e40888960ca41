#pragma once

// The three process-wide slots through which the front end draws its UI with the renderer's
// device: init once the device exists, draw on the present thread for every presented frame
// (the list recording, the swap-chain framebuffer bound), deinit before the device goes.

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

} // namespace Tolvo

#include "tolvo/render_hooks.h"

#include <atomic>

namespace Tolvo {

namespace {

std::atomic<RenderHookInit> hookInit{nullptr};
std::atomic<RenderHookDraw> hookDraw{nullptr};
std::atomic<RenderHookDeinit> hookDeinit{nullptr};

} // namespace

void set_render_hooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    hookInit.store(init);
    hookDraw.store(draw);
    hookDeinit.store(deinit);
}

RenderHookInit get_render_hook_init() { return hookInit.load(); }
RenderHookDraw get_render_hook_draw() { return hookDraw.load(); }
RenderHookDeinit get_render_hook_deinit() { return hookDeinit.load(); }

} // namespace Tolvo

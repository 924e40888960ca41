/*
 * Holds three process-wide hooks and a counter of presented game pictures, all atomic, so they can
 * be set and read from different threads without a lock. The hooks are stored one by one, not as a
 * set.
 */
#include "tolvo/render_hooks.h"

#include <atomic>

namespace Tolvo {

namespace {

std::atomic<RenderHookInit> hookInit{nullptr};
std::atomic<RenderHookDraw> hookDraw{nullptr};
std::atomic<RenderHookDeinit> hookDeinit{nullptr};
std::atomic<uint64_t> gamePictures{0};

} // namespace

void set_render_hooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    hookInit.store(init);
    hookDraw.store(draw);
    hookDeinit.store(deinit);
}

RenderHookInit get_render_hook_init() { return hookInit.load(); }
RenderHookDraw get_render_hook_draw() { return hookDraw.load(); }
RenderHookDeinit get_render_hook_deinit() { return hookDeinit.load(); }

uint64_t game_pictures_presented() { return gamePictures.load(); }
void count_game_picture_presented() { gamePictures.fetch_add(1); }

} // namespace Tolvo

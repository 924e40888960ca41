#pragma once
// The front end's side of the hooks through which the layers below it call it: input (the UI's
// event queue, contexts, prompts, mod menu, controls page and the General and Graphics settings)
// and the renderer bridge (the UI's render hooks, the Graphics settings and the error box).
namespace veskui {

// Registers the front end with input and the renderer bridge; once at start, before the event
// pump, the runtime and the renderer run.
void register_front_end_hooks();

} // namespace veskui

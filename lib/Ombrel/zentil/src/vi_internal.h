#pragma once
// The video-interface contexts as the video-interface thread sees them; every call needs the
// events mutex held.
#include "zentil/vi.h"

namespace zentil {

ViContext& vi_current_context_locked();
ViContext& vi_next_context_locked();
// Makes the next context current and copies it into the new next one.
void vi_swap_contexts_locked();

} // namespace zentil

#pragma once

namespace veskui::renderer {

// The highest MSAA level the device supports for the renderer's formats: 0 none, 1 two samples,
// 2 four samples, 3 eight samples. Written once while the renderer context is set up, before
// it reports ready; read by the graphics settings from any thread.
int max_msaa_level();
void set_max_msaa_level(int level);

} // namespace veskui::renderer

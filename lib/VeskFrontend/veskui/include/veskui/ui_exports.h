#pragma once

namespace veskui {

// Registers the UI functions exported to mod code as base exports; once, before the runtime
// starts.
void register_ui_exports();

} // namespace veskui

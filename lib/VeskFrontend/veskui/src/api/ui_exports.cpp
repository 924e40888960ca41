#include "veskui/ui_exports.h"

namespace veskui {

// The mod UI API is not built yet, so there is no function to export.
void register_ui_exports() {}

} // namespace veskui

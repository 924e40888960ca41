#pragma once

namespace zentil {

// Picks two defaults of the settings (mouse sensitivity 50 instead of 0, full screen instead of
// windowed). False on this platform, as on the desktop the program was made for.
bool is_platform_default_flag_set();

} // namespace zentil

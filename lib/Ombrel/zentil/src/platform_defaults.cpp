/*
 * Answers that no platform default is set, whatever the host.
 */
#include "zentil/platform_defaults.h"

namespace zentil {

bool is_platform_default_flag_set() { return false; }

} // namespace zentil

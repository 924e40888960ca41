/*
 * Here the setup calls do nothing and Wine is never reported.
 */
#include "platform/system.h"

namespace platform {

void set_console_utf8() {}
void initialize_com() {}
void uninitialize_com() {}
bool is_running_under_wine() { return false; }

} // namespace platform

#pragma once

namespace platform {

// Console output is UTF-8 already; kept for the start-up order of the program.
void set_console_utf8();
// There is no COM here; the pair keeps the start-up and shutdown order of the program.
void initialize_com();
void uninitialize_com();
// True when running under a Windows compatibility layer (never on a native Linux build).
bool is_running_under_wine();

} // namespace platform

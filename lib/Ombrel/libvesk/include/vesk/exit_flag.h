#pragma once
// The one flag that tells the runtime's long-running threads to end; set once, never cleared.

namespace vesk {

bool is_exit_flag_set();
void set_exit_flag();

} // namespace vesk

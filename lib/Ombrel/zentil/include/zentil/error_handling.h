#pragma once
// The runtime's one routine for user-facing errors and its fatal exit.

namespace zentil::error_handling {

// Prints the text and a newline to standard error, then hands it to the host program's
// message-box routine when one is registered.
void message_box(const char* text);

// Prints "Exiting with exit status '<status>'. Function <function>, at file <file>:<line>" to
// standard error and ends the process at once, without running destructors.
[[noreturn]] void quick_exit(const char* file, int line, const char* function, int status = 1);

} // namespace zentil::error_handling

#pragma once

// Prints the message to standard error and ends the process with status 1.
[[noreturn]] void exit_error(const char* message);

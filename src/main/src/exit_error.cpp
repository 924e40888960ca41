/*
 * Writes the message as given, without adding a newline, and flushes before exiting.
 */
#include "veskiled/exit_error.h"

#include "zentil/error_handling.h"

#include <cstdio>

void exit_error(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    zentil::error_handling::quick_exit("..\\..\\src\\main\\main", 70, "exit_error", 1);
}

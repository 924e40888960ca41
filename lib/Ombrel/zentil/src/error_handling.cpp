/*
 * Reports errors on stderr and through an optional host message box, and ends the process at once
 * on request.
 */
#include "zentil/error_handling.h"

#include "callbacks_internal.h"

#include <cstdio>
#include <cstdlib>

namespace zentil::error_handling {

void message_box(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (callbacks::error_handling.message_box != nullptr) {
        callbacks::error_handling.message_box(text);
    }
}

void quick_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // _Exit runs no destructors or exit handlers and need not flush streams, so both are flushed
    // first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace zentil::error_handling

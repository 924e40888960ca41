/*
 * Builds a string from printf-style arguments in two passes, measuring on a copy because a va_list
 * can be read only once; an error or zero length gives an empty string.
 */
#include "tolvo/format_message.h"

#include <cstdarg>
#include <cstdio>

namespace Tolvo {

std::string formatMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    if (length > 0) {
        result.resize(size_t(length));
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

} // namespace Tolvo

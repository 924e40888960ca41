#pragma once

#include <string>

namespace Tolvo {

// printf-style formatting into a string; a result without characters is an empty string.
std::string formatMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Tolvo

#pragma once
// Diagnostics, sent to the system interface.

#include "Types.h"

namespace Rml::Log {

enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };

// printf-style message.
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Rml::Log

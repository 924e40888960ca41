#include "veskui/message_box.h"

#include "veskui/program_config.h"

#include "platform/message_box.h"

#include <cstdio>

namespace veskui {

void message_box(const char* text) {
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
    platform::show_message_box(platform::MessageBoxKind::Error, programconfig::get_program_name(), text);
}

} // namespace veskui

#include "veskui/message_box.h"

#include "veskui/program_config.h"

#include "platform/message_box.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace veskui {

void message_box(const char* text) {
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
    // The error channel never fails: before the program has a name the box has no title.
    std::string title;
    try {
        title = programconfig::get_program_name();
    } catch (const std::runtime_error&) {
    }
    platform::show_message_box(platform::MessageBoxKind::Error, title, text);
}

} // namespace veskui

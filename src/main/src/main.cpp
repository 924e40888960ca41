// The program entry: prepares the host, registers the game with the runtime and the front end,
// and hands the main thread to the runtime until the program ends.
#include "veskiled/command_line.h"
#include "veskiled/launcher_hooks.h"
#include "veskiled/program_setup.h"
#include "veskiled/window.h"

#include "vesk/start.h"
#include "vesk/version.h"
#include "zentil/error_handling.h"

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/system.h"

#include <string>

#ifndef VESKILED_VERSION_TEXT
#define VESKILED_VERSION_TEXT "0.1.12"
#endif

namespace {

const char* const version_text = VESKILED_VERSION_TEXT;

} // namespace

int main(int argc, char** argv) {
    const CommandLine command_line = parse_command_line(argc, argv);
    set_boot_requested(command_line.boot);
    if (command_line.window_size_given) {
        set_window_size(command_line.window_width, command_line.window_height);
    }

    vesk::Version version{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, {}};
    if (!vesk::Version::from_string(version_text, version)) {
        zentil::error_handling::message_box((std::string("Invalid version string: ") + version_text).c_str());
        return 1;
    }

    choose_working_directory(platform::executable_folder());
    platform::begin_timer_resolution(1);
    platform::set_console_utf8();
    platform::initialize_com();

    prepare_program();
    const int status = vesk::start(program_configuration(version));
    close_renderer_display();

    platform::uninitialize_com();
    platform::end_timer_resolution(1);
    return status;
}

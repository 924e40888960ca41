#pragma once
// The program's start-up before the runtime takes the main thread: the front end's names and
// fonts, audio and controllers, the game registered with the runtime and the front end, and the
// runtime's configuration record.
#include "vesk/configuration.h"
#include "vesk/version.h"

// Once, after the working directory is chosen and before vesk::start.
void prepare_program();
vesk::Configuration program_configuration(const vesk::Version& version);

#pragma once
// The games this program registers and their generated code: the code sections, the patch
// section with the exports at fixed addresses, and the audio microcode.
#include "vesk/game_entry.h"
#include "vesk/rsp.h"

#include <vector>

// In registration order; built before main runs.
const std::vector<GameEntry>& game_entries();
void register_game_sections();
void register_game_patches();
// The translated microcode of audio tasks.
vesk::RspUcodeFunc* game_audio_microcode();

// Creates the application folder, then the settings tabs in their order, and loads every
// configuration once.
void create_config_tabs();

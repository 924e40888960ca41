#pragma once
// The runtime's entry point, the game start thread that boots the selected game, and shutdown.
#include "vesk/configuration.h"
#include "vesk/cpu_context.h"
#include "vesk/mods.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

// Runs on the main thread until vesk::quit, then joins the runtime's threads, flushes saves and
// releases guest memory. Returns the process's exit status: 0, or 1 when start-up failed (no
// guest memory, or no renderer).
int start(const Configuration& configuration);

// Ends the process with this status from any thread. While the runtime runs, the last save
// change is written as at shutdown and no static destructor runs (the runtime's threads still
// use those objects); otherwise the process exits normally.
[[noreturn]] void end_process(int status);

// Body of the "Game Start Thread".
void game_start_thread(uint8_t* rdram, zentil::WindowHandle window);
// One round of the game start thread: waits for a game to be selected and boots it. True when
// the thread is done; false when the boot failed and the next selection is awaited.
bool run_selected_game(uint8_t* rdram, CpuContext& context);

// "Error loading mods:" and a line per failed mod, with its display name when it has one.
std::string mod_load_error_text(const std::vector<mods::ModLoadErrorDetails>& errors);

} // namespace vesk

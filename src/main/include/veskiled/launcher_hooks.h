#pragma once
// The game layer's part of the launcher: the game's option column, and the one-shot start of
// the stored game that --boot asks for.
namespace veskui {
class LauncherMenu;
}

void set_boot_requested(bool boot);
void on_launcher_init(veskui::LauncherMenu* launcher);
void on_launcher_update(veskui::LauncherMenu* launcher);

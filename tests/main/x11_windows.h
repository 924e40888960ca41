#pragma once
// Top-level windows of the X server the tests run under ($DISPLAY).
#include <optional>
#include <string>
#include <vector>

struct WindowGeometry {
    int width, height;
    int x = 0, y = 0;  // on the screen (the tests run without a window manager)
};

// The id of the top-level window with that title that the process pid made, when there is one.
std::optional<unsigned long> find_window_id(const std::string& title, long pid);
// The size and place of that window.
std::optional<WindowGeometry> find_window(const std::string& title, long pid);
// The top-level windows with that title that belong to the process pid or to one of its
// descendants (a message box the program runs as a child process).
std::vector<unsigned long> windows_of_process_tree(const std::string& title, long pid);
// Whether the window is still a top-level window of the display.
bool is_top_level_window(unsigned long id);
// Asks each of those windows to close, as its close button does; true when there was one.
bool close_windows_of_process_tree(const std::string& title, long pid);
// Every named top-level window with its process, for failure messages.
std::string window_list();

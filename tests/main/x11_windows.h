#pragma once
// Top-level windows of the X server the tests run under ($DISPLAY).
#include <optional>
#include <string>

struct WindowGeometry {
    int width, height;
    int x = 0, y = 0;  // on the screen (the tests run without a window manager)
};

// The id of the top-level window with that title that the process pid made, when there is one.
std::optional<unsigned long> find_window_id(const std::string& title, long pid);
// The size and place of that window.
std::optional<WindowGeometry> find_window(const std::string& title, long pid);
// Asks every top-level window with that title to close, as its close button does; true when
// there was one.
bool close_windows(const std::string& title);
// Every named top-level window with its process, for failure messages.
std::string window_list();

#pragma once
// Top-level windows of the X server the tests run under ($DISPLAY).
#include <optional>
#include <string>

struct WindowGeometry {
    int width, height;
};

// The size of the top-level window with that title that the process pid made, when there is one.
std::optional<WindowGeometry> find_window(const std::string& title, long pid);

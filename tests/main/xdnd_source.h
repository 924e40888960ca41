#pragma once
// A drag-and-drop source on the X server of $DISPLAY, as a file manager is: it drags a list of
// URIs ("text/uri-list") onto a window over the XDND protocol and drops them there.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace xdnd {

// What the target answered, step by step.
struct DropOutcome {
    int version = 0;             // the protocol version both sides speak; 0: the window is not XdndAware
    bool accepted = false;       // its XdndStatus took the drop at the position
    bool data_sent = false;      // it asked for "text/uri-list" and got the list
    bool finished = false;       // its XdndFinished came
    bool drop_succeeded = false; // and said the drop was taken
    std::string error;           // set when a step failed or timed out
};

// Drags the URIs onto window (an X window id) at its point (x, y) and drops them, waiting at
// most limit for each answer.
DropOutcome drop_uris(unsigned long window, int x, int y, const std::vector<std::string>& uris,
                      std::chrono::milliseconds limit);

// "file://" and the absolute path with every byte but unreserved ones and "/" percent-escaped.
std::string file_uri(const std::filesystem::path& path);

} // namespace xdnd

#pragma once

namespace veskui {

// Prints "[ERROR] <text>" to standard output and shows the text in a modal error box titled
// with the program name.
void message_box(const char* text);

} // namespace veskui
